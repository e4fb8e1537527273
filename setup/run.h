// One run of the setup: what it was asked, what it found, and what it did
// product by product; every part of the run reads and adds to this, handed
// to it.
#pragma once

#include "folder.h"
#include "options.h"
#include "products.h"

struct Tally {
    // Registered, already registered, or removed.
    int done;
    // Skipped for a reason no one needs to act on: not started yet, no module for the release.
    int fine;
    // Skipped for a reason someone must look at.
    int needs;
    // Writing or removing needs an administrator.
    int denied;
    int failed;
    // After /uninstall: products where a module of this folder still loads at start.
    int stillLoading;
    // Products with a profile /trust could not change, or whose note of what it added stays.
    int untrusted;
    // Products on this machine or of this user.
    int seen;
};

struct Run {
    Options options;
    Folder folder;
    Products products;
    Tally tally;
    // One line per product and registry view.
    Text details;
    // Working texts: an entry's LOADER, and two others.
    Text loader;
    Text scratch;
    Text more;
};
