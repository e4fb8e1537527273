// The host's start as a product: the modules its demand-load entries
// register to load at start, loaded as APPLOAD loads one.
#pragma once

#include "win32.h"

// start KEY (Software\Autodesk\AutoCAD\R24.3\ACAD-7101:409): reads
// KEY\Applications\* under HKEY_CURRENT_USER, then the entries of other
// names under HKEY_LOCAL_MACHINE (in this program's own view, as the host
// sees it), and hands load the LOADER of each whose LOADCTRLS asks for
// loading at start; before them it reads the seat's trust (seat.h), and
// after them the bundles of the plug-in folders (bundles.h).
void startAsProduct(const WCHAR* key, void (*load)(const WCHAR* path));
