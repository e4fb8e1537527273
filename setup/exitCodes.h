// The setup's exit codes, as the README documents them (the tests read them here).
#pragma once

// Every product found is registered (or, with /uninstall, every entry of this folder removed).
const unsigned kExitSuccess = 0;
// Some products are registered and some skipped, each with its reason.
const unsigned kExitPartial = 1;
// None is registered: no product found, every one skipped, or no right to write.
const unsigned kExitFailure = 2;
// Refused before looking: an unknown option, or a name the module cannot load.
const unsigned kExitRefused = 3;
// Done, and Windows removes files that were in use at the next restart (as
// deployment tools read it: success, restart needed).
const unsigned kExitRestartNeeded = 3010;
