// The process-wide registry of mounted ZIP archives and their members.
//
// Mounting reads an archive's central directory once and records every
// member under its full path (mount point joined with the member name).
// The archive file system and the member channels answer from these tables.
// Every thread reads them, under MountTablesReadLock; a mount or an unmount
// changes them under MountTablesWriteLock (see mount_tables_lock.h).
#pragma once
#include "archive_directory_index.h"
#include "archive_entry_arena.h"
#include "archive_entry_index.h"
#include "archive_identity.h"
#include "mount_tables_lock.h"
#include "zip_records.h"

#include <tcl.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

struct ArchiveEntry;

// One mounted archive; owned by MountedArchiveTable.
struct MountedArchive {
    std::string archivePath;          // absolute form of the archive's file name
    std::string mountPoint;           // absolute, or empty: members directly under "/"
    std::string prefix;               // MountPrefix(mountPoint)
    // The prefix as Tcl normalises the mount point, its links resolved,
    // when that differs from prefix; else empty.
    std::string resolvedPrefix;
    ArchiveEntry *entries = nullptr;  // this archive's entries, the one read last first
    EntryArena arena;                 // holds the entries and their paths
    ArchiveDirectoryIndex directories;  // see DirectoriesOf
    std::atomic<bool> directoriesBuilt{false};
    std::mutex directoriesBuilding;
    // MountedArchiveTable's hold and one for each open that reads a member
    // of it (ArchiveHold): the record and its entries go with the last.
    std::atomic<int> holds{1};
    // The file as it was mounted: a member whose local header is no longer
    // its own tells a changed archive from a damaged one by these.
    ArchiveIdentity identity;
    unsigned char endRecord[zip_records::end_record_size] = {};
};

// One member recorded at mount time; lives in its archive's arena, its
// full path right behind it, and behind that the member's name as the
// archive holds it, when the path does not end with that name. Many
// thousands of them are made at a mount: the record is kept small.
struct ArchiveEntry {
    MountedArchive *archive = nullptr;
    ArchiveEntry *next = nullptr;      // next entry of the same archive
    ArchiveEntry *older = nullptr;     // entry of an earlier mount that this one hides
    ArchiveEntry *newer = nullptr;     // entry of a later mount that hides this one
    int64_t modTime = 0;               // seconds since the epoch (local DOS time)
    // From the central directory, Zip64 values in place of the 32-bit
    // fields that hold all ones; the offset is an absolute position in the
    // archive file.
    uint64_t localHeaderOffset = 0;
    uint64_t uncompressedSize = 0;
    uint64_t compressedSize = 0;
    uint32_t crc = 0;
    uint32_t fullPathLength = 0;
    uint32_t depth = 0;                // number of "/" in the full path
    bool archiveNameStored = false;    // the full path's NUL is followed by the name's 2-byte length and the name
    bool isDirectory = false;
    bool onOtherSplit = false;         // its data lie in another split of a split archive

    // Normalised, no trailing "/"; NUL-terminated.
    const char *fullPath() const { return reinterpret_cast<const char *>(this + 1); }
    std::string_view path() const { return {fullPath(), fullPathLength}; }
    // The member's name exactly as the central directory holds it.
    std::size_t ArchiveNameLength() const;
    bool HasArchiveName(std::string_view name) const;
};

// Keeps an archive's record and its entries after an unmount, for as long
// as a member's open still reads them. Taken under the read lock.
class ArchiveHold {
public:
    explicit ArchiveHold(MountedArchive *archive);
    ~ArchiveHold();
    ArchiveHold(const ArchiveHold &) = delete;
    ArchiveHold &operator=(const ArchiveHold &) = delete;

private:
    MountedArchive *archive_;
};

// Full path -> newest ArchiveEntry with that path. Never destroyed: other
// threads may still look paths up while the process exits.
extern ArchiveEntryIndex &ArchiveEntryTable;
// The archive's path in the form the file system looks paths up in (see
// ResolveLookupPath) -> its MountedArchive (string keys).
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

// The entry recorded for a path (made absolute first), or null. The entry
// is the caller's to use only while it holds a MountTablesReadLock (or an
// ArchiveHold on the entry's archive); so for the two below, and for every
// entry and archive that a function of the tables hands out.
ArchiveEntry *FindArchiveEntry(const char *path);
// The same for the path in its ResolveLookupPath form: what the file
// system finds, under every spelling of a recorded path that the disk
// would take.
ArchiveEntry *FindNormalizedArchiveEntry(const char *path);

// Members of an archive mounted below a symbolic link are found under
// the link-resolved form of the mount point too: resolved before the mount
// (this asks Tcl, so under no lock), noted when it is recorded, and
// forgotten at the unmount (both under the write lock).
void ResolveMountPoint(MountedArchive &archive);
void NoteResolvedMountPoint(const MountedArchive &archive);
void ForgetResolvedMountPoint(const MountedArchive &archive);
// For a path (recorded form) that lies at or below the link-resolved form
// of a mount point: sets `recorded` to the path spelt with the mount
// point's own form, and returns true. False when it lies below none.
bool ToRecordedSpelling(std::string_view path, std::string &recorded);

// A path beginning with "/" unchanged; any other joined to Tcl's current directory.
std::string MakePathAbsolute(const char *path);
// The form of a path that recorded paths have: made absolute as above,
// then without "." or ".." components, repeated "/" or a trailing "/", as
// Tcl's native file system reads every spelling of a path.
std::string LookupPath(const char *path);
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
// True for a name that would stand for the mount point itself or, by a
// "." or ".." at its end, for a directory: such a member is not recorded,
// so that it never hides the mount point or a directory.
bool IsSkippedMemberName(std::string_view name);
int CountChar(std::string_view text, char c);
// What the mount needs to know of a member name, from one pass over it:
// the answers of IsPlainMemberName, HasCharactersBeyondBmp and CountChar
// for "/".
struct MemberNameScan {
    bool plain = false;
    bool beyondBmp = false;
    int slashes = 0;
};
MemberNameScan ScanMemberName(std::string_view name);
// A member name holds characters beyond U+FFFF (4-byte UTF-8 sequences),
// which Tcl 8.6 keeps in a form of its own: the name a script types or
// gets from Tcl has them in that form, so recorded paths must too.
bool HasCharactersBeyondBmp(std::string_view name);
// The name with every such character in Tcl's form; other bytes unchanged.
std::string TclFormOfName(std::string_view name);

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
