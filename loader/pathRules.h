// The rules that turn a module path into what the module names and loads.
// Each edits the path in place; length is the path's length without its zero.
#pragma once

#include "../host/wideText.h"

// C:\Cad\Tools.ARX.24.x64.arx -> Tools
const WideChar* baseNameFromPath(WideChar* path, int length);

// C:\Cad\Tools.ARX.24.x64.arx -> C:/Cad/Tools
void applicationLoadPath(WideChar* path, int length);

// C:\Cad\Tools.ARX.24.x64.arx -> C:\Cad\ .
void directoryFromPath(WideChar* path, int length);

// Whether AutoLISP reads the name as one symbol: Veskard-Tools does,
// Veskard-My Tools and Veskard-a)(b do not.
bool readsAsOneSymbol(const WideChar* name);
