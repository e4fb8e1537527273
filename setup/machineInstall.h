// Installing for every user: the bundle beside the setup (Tools.bundle, with
// its PackageContents.xml) copied into the folder AutoCAD's autoloader reads
// at every start of every product, for every user, and trusts by itself:
//   C:\Program Files\Autodesk\ApplicationPlugins\Tools.bundle\
//     PackageContents.xml, Contents\..., Tools.Setup.exe (a copy of the setup)
// Where the bundle describes each bitness's part (PackageContents.Win64.xml,
// PackageContents.Win32.xml), that folder gets the 64-bit modules with the
// Win64 description as its PackageContents.xml, and the one a 32-bit AutoCAD
// reads, C:\Program Files (x86)\Autodesk\ApplicationPlugins\Tools.bundle,
// the 32-bit ones with theirs; both or neither.
// and an entry for Add/Remove Programs and deployment tools, in the 64-bit
// view:
//   HKEY_LOCAL_MACHINE\Software\Microsoft\Windows\CurrentVersion\Uninstall\Tools.bundle
//     QuietUninstallString  "C:\...\Tools.bundle\Tools.Setup.exe" /per-machine /uninstall /quiet
#pragma once

#include "boundedText.h"

struct MachineSetup {
    // C:\Deploy\Tools.Setup.exe, in full
    const WCHAR* setupPath;
    // C:\Deploy\ with its final backslash
    const WCHAR* setupFolder;
    // Tools
    const WCHAR* name;
};

// Copies the bundle in place all or nothing, in place of an older version
// this setup installed, and writes the entry. The report's lines go into
// report; the exit code is returned.
unsigned installForMachine(const MachineSetup& setup, Text& report);

// Takes away the folder and the entry that installForMachine made, also
// when run from the copy inside that folder.
unsigned uninstallForMachine(const MachineSetup& setup, Text& report);

// The setup's own version from its version resource (1.0.0, a fourth number
// where it is not 0); false without one.
bool ownVersion(Text& version);
