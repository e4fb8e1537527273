// The demand-load entry of the application under a product's key, as the
// setup reads, writes and removes it:
//   <product key>\Applications\Tools
//     DESCRIPTION  "Tools (C:\Cad\Tools\), loaded at start by its Veskard module"
//     LOADCTRLS    2
//     LOADER       "C:\Cad\Tools\Tools.ARX.24.x64.arx"
// Written in that order, LOADER last, so that a run cut short leaves an
// entry that loads nothing and that its DESCRIPTION names as ours; the keys
// the setup makes carry the class "Veskard", so that one it made and left
// empty is known as its own. It never follows a registry link.
#pragma once

#include "folder.h"

struct Place {
    HKEY hive;
    // KEY_WOW64_64KEY, KEY_WOW64_32KEY or 0
    REGSAM view;
};

enum class Holder {
    // No entry; Applications may be there.
    kNone,
    // A key of that name that loads nothing and says nothing: no LOADER, no DESCRIPTION.
    kFree,
    // This folder's: its LOADER lies here, or its DESCRIPTION names this folder.
    kThisFolder,
    // Written by this application's setup in another folder (its DESCRIPTION says so).
    kMoved,
    // Another application's.
    kOther,
    // Applications or the entry is a registry link.
    kLink,
    kUnreadable,
    // A LOADER of more than 32,767 characters, which no module path is.
    kLongLoader,
};

struct Entry {
    Holder holder;
    // As writeEntry writes it for the module path asked about, letter case aside.
    bool complete;
    bool hasLoader;
    // The entry's key, or Applications with nothing left in it, was made by the setup.
    bool madeByUs;
    bool emptyApplicationsOfOurs;
    // It holds /trust's note of what it added to TRUSTEDPATHS (TrustedPathsAdded).
    bool trustNote;
};

// The entry at place, with its LOADER in loader.
Entry readEntry(const Folder& folder, const WCHAR* productKey, Place place, const WCHAR* modulePath, Text& loader,
                Text& scratch);

// Writes what differs from the entry for modulePath; on a failure takes back
// the keys it made. The registry's error, or ERROR_SUCCESS; description and
// read are working texts.
LONG writeEntry(const Folder& folder, const WCHAR* productKey, Place place, const WCHAR* modulePath, Text& description,
                Text& read);

// Removes LOADER, LOADCTRLS and DESCRIPTION, then the entry's key when
// nothing else is in it, then Applications when the setup made it and
// nothing else is in it. /trust's note goes before, as what it notes is
// taken out; one that stays (a profile that could not be changed) keeps the
// key for the next /uninstall.
LONG removeEntry(const Folder& folder, const WCHAR* productKey, Place place);
