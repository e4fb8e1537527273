// Trust, as the host decides it from a start as a product on: SECURELOAD and
// the folders it trusts (the seat's TRUSTEDPATHS and those it trusts by
// itself), which the host program reads (seat.cpp) and hands accore.dll; and
// the one check every load of a module or LISP file passes. A session with
// no start checks nothing, and says nothing of trust.
#pragma once

#include "hostCore.h"

#include "events.h"

extern "C" {
// From now on loads are checked at this SECURELOAD (0, 1 or 2), for the
// seat's profile, with no folder trusted yet: an event {"event": "trust",
// "secureLoad": 1, "profile": "<<Unnamed Profile>>", "why": ...} and a line.
ACCORE_EXPORT void startTrust(int level, const WCHAR* profile, const WCHAR* why);
// A folder trusted (with its subfolders too), by: "TRUSTEDPATHS", "the host"
// or a text of that kind; {"event": "trusted", "folder": ..., "subfolders":
// true, "by": ...}. False for a folder that is no full path, trusted then by
// nothing.
ACCORE_EXPORT bool trustFolder(const WCHAR* folder, bool subfolders, const WCHAR* by);
// Whether the host loads the file (kind "module" or "LISP file") at all:
// trusted, or SECURELOAD 0, loads; from a folder not trusted, SECURELOAD 1
// asks ({"event": "asked", "file": ..., "kind": ..., "secureLoad": 1,
// "signed": false}) and the stand-in answers yes as a user would; SECURELOAD
// 2 refuses ({"event": "refused", ...}) and nothing loads. A signed module
// asked about is also what the stand-in could not tell: whether the user
// trusts its publisher.
ACCORE_EXPORT bool mayLoad(const WCHAR* path, const WCHAR* kind);
// TRUSTEDPATHS as the seat's profile holds it (variables expanded; null
// where it holds none), kept for getvar.
ACCORE_EXPORT void keepTrustedPaths(const WCHAR* paths);
// What getvar gives of SECURELOAD (the level the host keeps to) and
// TRUSTEDPATHS ("" where the profile holds none) after a start as a
// product; false before one.
ACCORE_EXPORT bool seatTrust(int* level, const WCHAR** paths);
// Whether the session started as a product, and so checks trust.
ACCORE_EXPORT bool startedAsProduct();
ACCORE_EXPORT void forgetTrust();
// An event of the host program's (events.h's fieldsEvent), and what it
// could not tell (tellUntold).
ACCORE_EXPORT void hostEvent(const WCHAR* kind, const EventField* fields, int count);
ACCORE_EXPORT void hostUntold(const WCHAR* text);
// The folders the bundles loaded at this start add to the support file
// search path, after those the seat was given (hostCore.h's
// addSupportFolder), null past the last; none until a bundle adds one.
ACCORE_EXPORT void addBundleSupportFolder(const WCHAR* folder);
ACCORE_EXPORT const WCHAR* supportFolderAt(int index);
// A LISP file loaded into every drawing opened from now on, as a bundle's
// PerDocument component.
ACCORE_EXPORT void takeForEveryDrawing(const WCHAR* path);
}
