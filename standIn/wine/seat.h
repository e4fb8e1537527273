// What the host program reads of the seat at a start as a product: the
// product its key names, and the trust of the user's current profile
// (SECURELOAD, PROJECTAWARE, TRUSTEDPATHS), which it hands accore.dll
// (trust.h), with the folders the host trusts by itself.
#pragma once

#include "win32.h"

// Software\Autodesk\AutoCAD\R24.1\ACAD-5101:409: release 24, minor 1; the
// product ACAD-xx01 is AutoCAD itself, the others are built on it.
struct Product {
    const WCHAR* key;
    int release;
    int minor;
    bool autocad;
    // Software\Autodesk\AutoCAD LT\R24.3\ACADLT-7107:409: AutoCAD LT, which loads no module.
    bool lt;
    bool is64Bit;
};

// The product of the key, the release and minor its R part names, or this
// host's release and 0 when it names none (said as not told).
Product productOf(const WCHAR* key, int hostRelease);
// Reads the trust of HKEY_CURRENT_USER\KEY\Profiles\PROFILE\Variables, the
// profile being the one the Profiles key's default value names, or
// <<Unnamed Profile>> where it names none, and starts the checks; gives
// APPAUTOLOAD from the same key (14 where it is not set).
int readTrust(const Product& product);

// Texts in the host's arena.
WCHAR* copyText(const WCHAR* text, int length);
WCHAR* joinedText(const WCHAR* a, const WCHAR* b, const WCHAR* c);
// The environment's variable, null when it is not set.
const WCHAR* environmentValue(const WCHAR* name);
