// The AutoCAD products on this machine and for this user, from the keys
// their installers and their first start make: Software\Autodesk\AutoCAD\
// R<release>.<minor>\ACAD-<product>:<language>, under HKEY_LOCAL_MACHINE in
// the 64-bit view, the 32-bit view or both, and under HKEY_CURRENT_USER.
#pragma once

#include "boundedText.h"

const int kKeyCapacity = 640;
const int kProductNameCapacity = 160;

struct Product {
    // Software\Autodesk\AutoCAD\R24.3\ACAD-7101:409
    WCHAR key[kKeyCapacity];
    // ProductName from the machine's key ("AutoCAD 2024 - English"), or empty
    WCHAR name[kProductNameCapacity];
    int release;
    // A key under HKEY_LOCAL_MACHINE in the 64-bit and in the 32-bit view
    // (on 32-bit Windows, its one view).
    bool in64;
    bool in32;
    // A key under HKEY_CURRENT_USER: the user has started it.
    bool forUser;
};

struct Products {
    Product* at;
    int count;
    int capacity;
    // Whether Windows is 64-bit, so that the machine has two views.
    bool twoViews;
    // Memory ran out: the products after count were not looked at.
    bool cut;
};

// R24.3\ACAD-7101:409, inside key
const WCHAR* shortKeyOf(const Product& product);

// Every product, however many, sorted by key.
Products findProducts();
