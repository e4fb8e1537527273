// The setup's exit codes, as the README and the release's README.txt
// document them beside msiexec's (the tests read them here).
#pragma once

// The seat is done as far as it can be: every product this run can reach
// loads the module (or, with /uninstall, none loads it from this folder);
// products skipped for reasons no one needs to act on (not started yet, no
// module for the release) are told in the report.
const unsigned kExitSuccess = 0;
// Some products need a person: another application's entry in the way, a
// product whose architecture cannot be told, a module that still loads
// after /uninstall through an entry this run may not remove.
const unsigned kExitNeedsPerson = 1;
// Nothing done where something was asked: no AutoCAD product, no right to
// write, every product needing a person.
const unsigned kExitNothingDone = 2;
// Refused before changing anything: an unknown option, a name the module
// cannot load, a broken module, no module, no application beside the
// modules, SYSTEM without /all-users, a drive letter whose share cannot be
// told.
const unsigned kExitRefused = 3;
// Another run of the setup holds the seat: try again later (msiexec's
// ERROR_INSTALL_ALREADY_RUNNING, which deployment tools retry).
const unsigned kExitBusy = 1618;
// With /per-machine, done, and Windows removes files of the older version
// that were in use at the next restart (msiexec's ERROR_SUCCESS_REBOOT_REQUIRED,
// which deployment tools read as success, restart needed).
const unsigned kExitRestartNeeded = 3010;
