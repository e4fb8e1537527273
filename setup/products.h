// The AutoCAD products on this machine and for this user, from the keys
// their installers and their first start make: Software\Autodesk\AutoCAD\
// R<release>.<minor>\ACAD-<product>:<language>, under HKEY_LOCAL_MACHINE in
// the 64-bit or the 32-bit view, and under HKEY_CURRENT_USER.
#pragma once

#include "text.h"

const int kKeyCapacity = 640;
const int kProductNameCapacity = 160;
const int kProductCapacity = 64;

struct Product {
    // Software\Autodesk\AutoCAD\R24.3\ACAD-7101:409
    WCHAR key[kKeyCapacity];
    // R24.3\ACAD-7101:409, inside key
    const WCHAR* shortKey;
    // ProductName from the machine's key ("AutoCAD 2024 - English"), or empty
    WCHAR name[kProductNameCapacity];
    int release;
    // A 64-bit product takes the x86-64 module.
    bool x64;
    // A key under HKEY_LOCAL_MACHINE, in this view.
    bool onMachine;
    REGSAM machineView;
    // Machine keys in both views: which one the user runs cannot be told.
    bool bothViews;
    // A key under HKEY_CURRENT_USER: the user has started it.
    bool forUser;
};

// The products found, sorted by key; the count, at most capacity (more is
// noted in tooMany).
int findProducts(Product* products, int capacity, bool& tooMany);
