// What the host program's two uses share (hostModule.cpp): its stops, the
// command line's numbers and path, and the module it loads.
#pragma once

#include "hostCore.h"

// The application handle: an address of the host's, opaque to the module.
extern char application;
// The loaded module's acrxEntryPoint.
extern EntryPoint moduleEntryPoint;

// Writes "error: MESSAGE" and ends the program with code.
[[noreturn]] void stop(const WCHAR* message, unsigned code);
// The rest of the command line as one path, without Wine's quotes.
const WCHAR* pathArgument(const WCHAR* at);
int parseNumber(const WCHAR* text);
// Loads the module, finds its two exports, makes the version handshake of
// this release and sends kInitAppMsg.
void loadModule(const WCHAR* path);
