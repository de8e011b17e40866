// Package zvfs: the script commands that mount, unmount, query and list
// archives, and the one-time set-up of the mount tables and file system.
#include "archive_filesystem.h"
#include "archive_mount.h"
#include "runtime.h"

#include <string_view>

namespace {

// Takes zero to two words after the command name and passes each missing one to ArchiveMount as
// null, so "zvfs::mount a.zip" gives a.zip and no mount point. Three or more words fail before
// anything is mounted.
int MountCommand(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    if (argc > 3) {
        Tcl_AppendResult(interp, "wrong # args: should be \"", argv[0], " ? ZIP-FILE ? MOUNT-POINT ? ?\"",
                         static_cast<char *>(nullptr));
        return TCL_ERROR;
    }
    return ArchiveMount(interp, argc > 1 ? argv[1] : nullptr, argc > 2 ? argv[2] : nullptr);
}

int UnmountCommand(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    if (argc != 2) {
        Tcl_AppendResult(interp, "wrong # args: should be \"", argv[0], " ZIP-FILE\"", static_cast<char *>(nullptr));
        return TCL_ERROR;
    }
    // The command returns TCL_OK whether or not the name was mounted, because nothing
    // ArchiveUnmount gives back is checked.
    ArchiveUnmount(argv[1]);
    return TCL_OK;
}

int ExistsCommand(ClientData, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]) {
    if (objc != 2) {
        Tcl_WrongNumArgs(interp, 1, objv, "FILENAME");
        return TCL_ERROR;
    }
    // The result is 1 when the name resolves to an archive entry and 0 when it does not.
    Tcl_SetObjResult(interp, Tcl_NewIntObj(FindArchiveEntry(Tcl_GetString(objv[1])) != nullptr));
    return TCL_OK;
}

int InfoCommand(ClientData, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]) {
    if (objc != 2) {
        Tcl_WrongNumArgs(interp, 1, objv, "FILENAME");
        return TCL_ERROR;
    }
    // The read lock is held until the function returns. This keeps the mount tables steady while
    // the entry and its archive are read.
    const MountTablesReadLock lock;
    const ArchiveEntry *entry = FindArchiveEntry(Tcl_GetString(objv[1]));
    // A name with no entry leaves the empty result and still returns TCL_OK. Otherwise the result
    // is a four-item list: archive path, uncompressed size, compressed size and local header
    // offset.
    if (entry) {
        const std::string &archivePath = entry->archive->archivePath;
        Tcl_Obj *items[] = {
            Tcl_NewStringObj(archivePath.data(), static_cast<int>(archivePath.size())),
            Tcl_NewWideIntObj(entry->uncompressedSize),
            Tcl_NewWideIntObj(entry->compressedSize),
            Tcl_NewWideIntObj(entry->localHeaderOffset),
        };
        Tcl_SetObjResult(interp, Tcl_NewListObj(4, items));
    }
    return TCL_OK;
}

// True when word is at least two characters and a leading part of option.
bool IsOptionAbbreviation(std::string_view word, std::string_view option) {
    // For example, "-r" and "-reg" match "-regexp", but "-" alone or "-x" match nothing and are
    // reported as an unknown option.
    return word.size() >= 2 && option.starts_with(word);
}

int ListCommand(ClientData, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]) {
    if (objc > 3) {
        Tcl_WrongNumArgs(interp, 1, objv, "?(-glob|-regexp)? ?PATTERN?");
        return TCL_ERROR;
    }
    // Before ArchiveSetup has run, the command returns an empty result without reading the entry
    // table.
    if (!ArchiveFsInitialized) return TCL_OK;

    // The pattern is always the last word. With one word it is a glob pattern; with two words the
    // first one chooses between glob and regexp.
    const char *pattern = objc > 1 ? Tcl_GetString(objv[objc - 1]) : nullptr;
    Tcl_RegExp regexp = nullptr;
    if (objc == 3) {
        const char *option = Tcl_GetString(objv[1]);
        if (IsOptionAbbreviation(option, "-regexp")) {
            regexp = Tcl_RegExpCompile(interp, pattern);
            // A bad regular expression fails the command with the message Tcl_RegExpCompile left
            // in the interpreter's result.
            if (!regexp) return TCL_ERROR;
        } else if (!IsOptionAbbreviation(option, "-glob")) {
            Tcl_ResetResult(interp);
            Tcl_AppendResult(interp, "unknown option: ", option, static_cast<char *>(nullptr));
            return TCL_ERROR;
        }
    }

    Tcl_Obj *result = Tcl_NewListObj(0, nullptr);
    bool failed = false;
    const MountTablesReadLock lock;
    ArchiveEntryTable.ForEach([&](const ArchiveEntry *entry) {
        if (failed) return;
        bool wanted = true;
        if (regexp) {
            const int found = Tcl_RegExpExec(interp, regexp, entry->fullPath(), entry->fullPath());
            // Tcl_RegExpExec returns -1 on an error and 1 on a match. An error skips every later
            // entry and fails the whole command.
            failed = found < 0;
            wanted = found == 1;
        } else if (pattern) {
            wanted = Tcl_StringMatch(entry->fullPath(), pattern) != 0;
        }
        if (wanted) Tcl_ListObjAppendElement(nullptr, result, Tcl_NewStringObj(entry->fullPath(), -1));
    });
    if (failed) {
        // The partly built list is discarded, and the error message stays as the result.
        Tcl_DecrRefCount(result);
        return TCL_ERROR;
    }
    Tcl_SetObjResult(interp, result);
    return TCL_OK;
}

}  // namespace

int ArchiveSetup(Tcl_Interp *interp, int safe) {
    Tcl_PkgProvide(interp, "zvfs", "1.0");
    // A safe interpreter is not given the mount and unmount commands.
    if (!safe) {
        Tcl_CreateCommand(interp, "zvfs::mount", MountCommand, nullptr, nullptr);
        Tcl_CreateCommand(interp, "zvfs::unmount", UnmountCommand, nullptr, nullptr);
    }
    WrapDirectoryCommands(interp);
    // The flag is process-wide, so this block runs only for the first interpreter set up. Later
    // ones skip the file system registration, the mount table set-up and the three query commands.
    if (!ArchiveFsInitialized) {
        // Tcl asks the file system registered last first.
        Tcl_FSRegister(nullptr, &RelativeDirectoryFilesystem);
        Tcl_FSRegister(nullptr, &ArchiveFilesystem);
        Tcl_InitHashTable(&MountedArchiveTable, TCL_STRING_KEYS);
        Tcl_CreateObjCommand(interp, "zvfs::exists", ExistsCommand, nullptr, nullptr);
        Tcl_CreateObjCommand(interp, "zvfs::info", InfoCommand, nullptr, nullptr);
        Tcl_CreateObjCommand(interp, "zvfs::list", ListCommand, nullptr, nullptr);
        ArchiveFsInitialized = 1;
    }
    return TCL_OK;
}

int ArchivePackageInit(Tcl_Interp *interp) {
    // Package entry point: sets up an interpreter that is not safe.
    return ArchiveSetup(interp, 0);
}
