// The application's folder in TRUSTEDPATHS, the list of folders from which
// AutoCAD loads modules and LISP files without asking (SECURELOAD 1) or at
// all (SECURELOAD 2). It is kept per user and per profile:
//   HKEY_CURRENT_USER\<product key>\Profiles\<profile>\Variables\TRUSTEDPATHS
//     "C:\Cad\Common\...;%USERPROFILE%\Lisp"    (REG_SZ or REG_EXPAND_SZ)
// What the setup adds it notes in the application's own entry, so that
// /uninstall takes away exactly that:
//   <product key>\Applications\<Name>\TrustedPathsAdded  (REG_MULTI_SZ)
//     "<<Unnamed Profile>>" ";C:\Cad\Tools" "appended"
#pragma once

#include "boundedText.h"

struct TrustRequest {
    // Software\Autodesk\AutoCAD\R24.3\ACAD-7101:409, under HKEY_CURRENT_USER
    const WCHAR* productKey;
    // A 64-bit product expands %ProgramFiles% to the 64-bit folder.
    bool x64;
    // <product key>\Applications\<Name>, which must exist to take the note
    const WCHAR* entryKey;
    // C:\Cad\Tools\ with its final backslash
    const WCHAR* folder;
    // The product as the report names it.
    const WCHAR* label;
};

// Whether an element of list, a TRUSTEDPATHS text, covers folder: the same
// folder once variables are expanded, letter case and a final backslash
// aside, or a parent given as PARENT\... .
bool listTrusts(const WCHAR* list, const WCHAR* folder, bool x64);

// Adds the folder to every profile's TRUSTEDPATHS that does not cover it yet,
// and notes what it added. One line for the report in lines. False when a
// profile could not be changed.
bool trustFolder(const TrustRequest& request, Text& lines);

// For a run without /trust: a line saying what AutoCAD will do where a
// profile does not trust the folder, and how to make it, or nothing.
void tellTrust(const TrustRequest& request, Text& lines);

// Takes out of each profile's TRUSTEDPATHS what the note says was added,
// leaving the rest as it is, and the note; a line in lines where it changed
// a profile. False when a profile could not be changed (the note then stays).
bool untrustFolder(const TrustRequest& request, Text& lines);
