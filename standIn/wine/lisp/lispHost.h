// What the AutoLISP here asks of the host it runs in, and the only way it
// reaches it: its memory, the drawings, the module's functions, loading, the
// files and the time a text may take.
// The host fills in lispHost (drawings.cpp); nothing here calls the host's
// own functions.
#pragma once

#include "../win32.h"

struct Drawing;
struct Value;

struct LispHost {
    // Memory that lives as long as the host; nothing is freed.
    void* (*keep)(int size);
    // The drawing whose AutoLISP runs now; null before the first opens.
    Drawing* (*drawingNow)();
    // The open drawings one by one, in the order they opened; null past the last.
    Drawing* (*openDrawingAt)(int index);
    // A call of a function the module defined: kInvkSubrMsg under its code,
    // and what the module returned.
    Value* (*callModule)(int code);
    // load of an absolute path into the current drawing; false when there is no such file.
    bool (*loadFile)(const WCHAR* path, Value** value);
    // vl-load-all: into every open drawing, and into every drawing opened later.
    void (*loadEveryDrawing)(const WCHAR* path);
    bool (*isFile)(const WCHAR* path);
    // Whether a path names a file right in the folder of an application that
    // vl-load-all took, the only place the stand-in writes files.
    bool (*mayWrite)(const WCHAR* path);
    // The release the host is built for, 0 until it is told; and the module
    // file it loaded, null for none.
    int (*hostRelease)();
    const WCHAR* (*moduleFile)();
    // Where the host finds a relative name, with chooseKind as load finds one
    // without extension (NAME.vlx, NAME.fas, NAME.lsp): in the first folder
    // of the support path that holds it, the folders the seat was given
    // (--support-path) and then those the bundles loaded at start add (their
    // SupportPath), so that a bundle's LISP files find one another by name;
    // else, with besideOnly, in the folder of an application vl-load-all
    // took; null where neither holds it.
    const WCHAR* (*findOnPath)(const WCHAR* name, bool chooseKind, bool* besideOnly);
    // After a start as a product, SECURELOAD as the host keeps to it and
    // the profile's TRUSTEDPATHS ("" for none); false before one.
    bool (*seatTrust)(int* level, const WCHAR** paths);
    // How long a text evaluated on its own may run, in seconds, before the
    // stand-in stops it as a limit of its own.
    int (*timeLimit)();
};

extern const LispHost lispHost;
