// The process-wide registry of mounted ZIP archives and their members.
//
// Mounting reads an archive's central directory once and records every
// member under its full path (mount point joined with the member name).
// The archive file system and the member channels answer from these tables.
// Everything here is used from the interpreter's thread only.
#pragma once
#include <tcl.h>

#include <cstdint>
#include <string>
#include <string_view>

struct ArchiveEntry;

// One mounted archive; owned by MountedArchiveTable.
struct MountedArchive {
    std::string archivePath;          // absolute form of the archive's file name
    std::string mountPoint;           // the caller's mount point, unchanged
    ArchiveEntry *entries = nullptr;  // this archive's entries, the one read last first
};

// One member recorded at mount time; owned by its archive's entry list.
struct ArchiveEntry {
    std::string fullPath;              // normalised, no trailing "/"
    MountedArchive *archive = nullptr;
    // The three values below are the central directory's unsigned 32-bit
    // fields; the offset is an absolute position in the archive file.
    int64_t localHeaderOffset = 0;
    int64_t uncompressedSize = 0;
    int64_t compressedSize = 0;
    bool isDirectory = false;
    int depth = 0;                     // number of "/" in fullPath
    int64_t modTime = 0;               // seconds since the epoch (local DOS time)
    ArchiveEntry *next = nullptr;      // next entry of the same archive
    ArchiveEntry *older = nullptr;     // entry of an earlier mount that this one hides
    ArchiveEntry *newer = nullptr;     // entry of a later mount that hides this one
};

// Full path -> newest ArchiveEntry with that path (string keys).
extern Tcl_HashTable ArchiveEntryTable;
// Archive path -> its MountedArchive (string keys).
extern Tcl_HashTable MountedArchiveTable;
// 0 until ArchiveSetup has created the tables; never goes back to 0.
extern int ArchiveFsInitialized;

// The "zvfs" file system that serves recorded paths to Tcl.
extern const Tcl_Filesystem ArchiveFilesystem;

// Provides package zvfs 1.0 and its commands; the file system, the tables and
// the value commands are set up once per process. Always TCL_OK.
int ArchiveSetup(Tcl_Interp *interp, int safe);
int ArchivePackageInit(Tcl_Interp *interp);

// Both names may be null: see the zvfs::mount command.
int ArchiveMount(Tcl_Interp *interp, const char *archiveName, const char *mountPoint);
// Removes a mounted archive; does nothing when it is not mounted.
void ArchiveUnmount(const char *archiveName);

// The entry recorded for a path (made absolute first), or null.
ArchiveEntry *FindArchiveEntry(const char *path);

// A path beginning with "/" unchanged; any other joined to Tcl's current directory.
std::string MakePathAbsolute(const char *path);
// Joins root and tail and normalises the result: no "." or ".." components,
// no repeated "/"; ".." never climbs above "/".
std::string JoinAndNormalizePath(std::string_view root, std::string_view tail);
// The full path of a member: the mount point joined with the member name,
// where the name can never leave the mount point.
std::string MemberFullPath(std::string_view mountPoint, std::string_view memberName);
int CountChar(std::string_view text, char c);
// Local time of an MS-DOS date and time, in seconds since the epoch.
int64_t DosStampToTime(unsigned dosDate, unsigned dosTime);
