"""Where a seat's AutoCAD trusts a deployment folder by itself, as the host's
documentation describes it (its plug-in folders under Program Files in every
release built here; all of Program Files from release 24.1, AutoCAD 2022),
and what it does with an application there at SECURELOAD's default of 1:

    outcome("/mnt/c/Cad/Tools", 24, "Tools.lsp")["outcome"]   # "asks"

A folder on no Windows drive this machine shows (not below /mnt/c/ as WSL
mounts it, nor below a Wine prefix's drive_c/) is taken as one the host
does not trust: where it lies on the seat, only the seat tells.
"""
import ntpath
import os
import re


kPluginFolders = (r"C:\Program Files\Autodesk\ApplicationPlugins",
                  r"C:\Program Files (x86)\Autodesk\ApplicationPlugins")
kProgramFiles = (r"C:\Program Files", r"C:\Program Files (x86)")
# The first minor release that trusts all of Program Files: 24.1, AutoCAD 2022.
kEveryProgramFrom = (24, 1)


def windowsFolder(folder):
    """The folder as Windows names it: /mnt/c/Cad -> C:\\Cad, PREFIX/drive_c/Cad
    -> C:\\Cad; None for a folder on no drive this machine shows of Windows."""
    path = os.path.normpath(os.path.abspath(folder)).replace(os.sep, "/")
    mounted = re.match(r"^/mnt/([A-Za-z])(/.*)?$", path)
    if mounted:
        return ntpath.normpath(mounted.group(1).upper() + ":\\" + (mounted.group(2) or "").lstrip("/"))
    parts = path.split("/")
    if "drive_c" in parts:
        return ntpath.normpath("C:\\" + "\\".join(parts[len(parts) - parts[::-1].index("drive_c"):]))
    return None


def within(folder, parent):
    folder, parent = folder.lower().rstrip("\\"), parent.lower().rstrip("\\")
    return folder == parent or folder.startswith(parent + "\\")


def outcome(folder, release, application):
    """{"outcome": "trusted" | "trustedFrom24.1" | "asks", "folder": the
    Windows folder or None, "text": the line for people} for a module of
    release whose application loads in every drawing."""
    # 24, or "24" as script/try reads it from the module's acdb24.dll.
    release = int(release)
    seat = windowsFolder(folder)
    underPlugins = seat is not None and any(within(seat, parent) for parent in kPluginFolders)
    underPrograms = seat is not None and any(within(seat, parent) for parent in kProgramFiles)
    asks = (f"AutoCAD would ask before loading {application} in every drawing unless this folder is trusted "
            "(at SECURELOAD 1, the default; at 2 it loads nothing)")
    if underPlugins or (underPrograms and release > kEveryProgramFrom[0]):
        where = "in its plug-in folder" if underPlugins else "under Program Files, from AutoCAD 2022 on"
        return {"outcome": "trusted", "folder": seat,
                "text": f"trust: AutoCAD trusts this folder by itself ({where}): it loads {application} with no "
                        "question asked."}
    if underPrograms and release == kEveryProgramFrom[0]:
        return {"outcome": "trustedFrom24.1", "folder": seat,
                "text": "trust: AutoCAD 2022 to 2024 trust this folder by themselves (under Program Files); "
                        f"AutoCAD 2021 (release 24.0) would ask before loading {application} in every drawing "
                        "unless this folder is trusted."}
    return {"outcome": "asks", "folder": seat, "text": f"trust: {asks}."}
