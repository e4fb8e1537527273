// The report: its summary line and exit code, and where it goes: printed,
// shown in a window when someone can answer one, appended to /log's file.
#pragma once

#include "run.h"

// The summary line then the details into report; the exit code.
unsigned summarise(const Run& run, Text& report);

// Whether a window may open: not with /quiet, not with standard output
// redirected, not as SYSTEM or a service, not without an interactive desktop.
bool windowCanBeAnswered(const Options& options);

// The report printed (UTF-8 when redirected), or shown in a window.
void show(const Run& run, const Text& report, unsigned code);

// Appends the report to the /log file, after a line with the UTC time and
// the exit code; false when the file cannot be written.
bool appendLog(const WCHAR* path, const Text& report, unsigned code);

// Whether this process runs as SYSTEM.
bool runsAsSystem();
