// The process-wide registry of mounted ZIP archives and their members.
//
// Mounting reads an archive's central directory once and records every
// member under its full path (mount point joined with the member name).
// The archive file system and the member channels answer from these tables.
// Everything here is used from the interpreter's thread only.
#pragma once
#include "archive_entry_arena.h"
#include "archive_entry_index.h"

#include <tcl.h>

#include <memory>
#include <cstdint>
#include <string>
#include <string_view>

struct ArchiveEntry;

// One mounted archive; owned by MountedArchiveTable.
struct MountedArchive {
    std::string archivePath;          // absolute form of the archive's file name
    std::string mountPoint;           // absolute, or empty: members directly under "/"
    ArchiveEntry *entries = nullptr;  // this archive's entries, the one read last first
    EntryArena arena;                 // holds the entries and their paths
};

// One member recorded at mount time; lives in its archive's arena.
struct ArchiveEntry {
    MountedArchive *archive = nullptr;
    ArchiveEntry *next = nullptr;      // next entry of the same archive
    ArchiveEntry *older = nullptr;     // entry of an earlier mount that this one hides
    ArchiveEntry *newer = nullptr;     // entry of a later mount that hides this one
    const char *fullPath = nullptr;    // normalised, no trailing "/"; NUL-terminated
    int64_t modTime = 0;               // seconds since the epoch (local DOS time)
    // The central directory's unsigned 32-bit fields; the offset is an
    // absolute position in the archive file.
    uint32_t localHeaderOffset = 0;
    uint32_t uncompressedSize = 0;
    uint32_t compressedSize = 0;
    uint32_t fullPathLength = 0;
    uint32_t depth = 0;                // number of "/" in fullPath
    bool isDirectory = false;

    std::string_view path() const { return {fullPath, fullPathLength}; }
};

// Full path -> newest ArchiveEntry with that path.
extern ArchiveEntryIndex ArchiveEntryTable;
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
// The normalised form of an absolute (or empty) mount point without a
// trailing "/": the empty text for "/" itself. A plain member name (below)
// has the full path prefix + "/" + name.
std::string MountPrefix(std::string_view mountPoint);
// True when the name needs no normalising: its components are neither
// empty nor "." nor ".." (so no leading, trailing or doubled "/").
bool IsPlainMemberName(std::string_view name);
int CountChar(std::string_view text, char c);

// Local time of an MS-DOS date and time, in seconds since the epoch.
int64_t DosStampToTime(unsigned dosDate, unsigned dosTime);

// DosStampToTime for the many stamps of one mount: converts each day of
// local time once and counts the hours, minutes and seconds within it,
// where the time zone keeps one offset through the day; the same results,
// at a small part of the cost.
class DosStampConverter {
public:
    int64_t Convert(unsigned dosDate, unsigned dosTime);

private:
    struct Day {
        uint32_t date = UINT32_MAX;
        bool uniform = false;       // one offset through the day
        int64_t start = 0;          // the day's first second
    };
    static constexpr int dayBits = 12;  // room for the days of most archives
    std::unique_ptr<Day[]> days_;
};
