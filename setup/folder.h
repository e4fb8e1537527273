// Where the setup lies and what it is called, and what its folder holds:
// C:\Cad\Tools\Tools.Setup.exe registers the application Tools, its
// NAME.lsp (or .fas, .vlx) and its modules NAME.*.arx in C:\Cad\Tools\.
#pragma once

#include "moduleFile.h"
#include "boundedText.h"

const int kPathCapacity = 32768;
const int kApplicationNameCapacity = 256;
const int kModuleCapacity = 64;

struct Module {
    WCHAR fileName[260];
    ModuleFacts facts;
};

struct Folder {
    // C:\Cad\Tools\ with its final backslash
    Text path;
    WCHAR name[kApplicationNameCapacity];
    Module modules[kModuleCapacity];
    int moduleCount;
    bool tooManyModules;
    // The first file NAME.*.arx that begins as a module and is none.
    WCHAR broken[260];
};

// False when the setup's path cannot be read in full.
bool findSelf(Folder& folder, WCHAR* scratch);

// Why the module cannot load an application of this name (the loader's own
// rule), or why Windows refuses it as a file name; null when it can.
const WCHAR* nameProblem(const WCHAR* name);

// The path as the file operations take it, in its \\?\ form, which has no
// limit of 260 characters (\\?\C:\..., \\?\UNC\server\share\...).
void addFilePath(Text& text, const WCHAR* path);

// Whether folderPath (with its final backslash) holds NAME.vlx, NAME.fas or
// NAME.lsp, the files the module's (vl-load-all "<folder>/NAME") loads.
bool holdsApplication(const WCHAR* folderPath, const WCHAR* name, Text& scratch);

// The modules of the application in the folder, in name order, each read
// for its machine and release; files that are no modules are passed over.
void findModules(Folder& folder, Text& scratch);

// N:\cad\Tools\ -> \\server\cad\Tools\ when N: is a network drive: true
// with the path changed, or unchanged when it is on no network drive; false
// when the drive is one whose share cannot be told.
bool shareOfDrive(Text& path, Text& scratch);
