// The host's own autoloader at a start: the bundles of its plug-in folders
// (%APPDATA%, %ALLUSERSPROFILE% and %ProgramFiles% and %ProgramFiles(x86)%,
// each \Autodesk\ApplicationPlugins, as this process sees them), each
// NAME.bundle\PackageContents.xml, and of their components those that fit the
// product's release, this host's architecture and AutoCAD: modules loaded as
// load does, LISP files taken for every drawing. Events:
//   {"event": "bundleIgnored", "bundle": FOLDER, "reason": ...}
//   {"event": "bundleComponent", "bundle": FOLDER, "appName": ..., "module": PATH,
//    "loading": true, "reason": null}  (reason: why it does not load)
//   {"event": "supportPath", "bundle": FOLDER, "folder": ...}: a folder of a
//    component that fits, added to the search path (trust.h)
#pragma once

#include "seat.h"

// loaded: the module loaded at start so far (null for none); the stand-in
// binds one.
void loadBundles(const Product& product, int appAutoLoad, void (*load)(const WCHAR* path), const WCHAR*& loaded);
