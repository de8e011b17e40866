// What tells a changed archive file from the one that was mounted: its
// identity (a replaced, rewritten or truncated file differs in one of its
// fields) and its end record.
#pragma once
#include <tcl.h>

#include <cstdint>
#include <string>

struct MountedArchive;

struct ArchiveIdentity {
    bool known = false;
    uint64_t device = 0, inode = 0, size = 0;
    int64_t modSeconds = 0, modNanoseconds = 0;

    bool operator==(const ArchiveIdentity &) const = default;
};

// The identity of the file open on `channel`: from its descriptor for a
// native file, otherwise from Tcl's file systems by its path.
ArchiveIdentity ReadArchiveIdentity(Tcl_Channel channel, const std::string &path);

// True when the archive file now open on `channel` is not the one that was
// mounted: another identity, or other bytes in its end record.
bool ArchiveChangedSinceMount(const MountedArchive &archive, Tcl_Channel channel);
