// The one lock of the mount tables. Tcl's file systems are the process's:
// every thread looks paths up in the tables of mounted archives (entries,
// archives, mount points below links, directory indexes), and a mount or
// an unmount changes them. Lookups share the lock; a change holds it alone,
// and is let in before readers that come after it, so that steady reading
// never keeps a mount waiting.
//
// A thread may take the read lock again while it holds it: Tcl's
// file-system calls made under it (the current directory, a normalised
// path) come back to the archive file system. Only its outermost hold
// touches the lock, so a change that waits can never stand between the two.
// A thread never takes the write lock while it reads, nor reads while it
// writes: a change calls nothing that comes back to the file systems.
#pragma once

enum class MountTablesUse { read, write };

template <MountTablesUse use>
class MountTablesLock {
public:
    MountTablesLock();
    ~MountTablesLock();
    MountTablesLock(const MountTablesLock &) = delete;
    MountTablesLock &operator=(const MountTablesLock &) = delete;
};

using MountTablesReadLock = MountTablesLock<MountTablesUse::read>;
using MountTablesWriteLock = MountTablesLock<MountTablesUse::write>;

template <>
MountTablesReadLock::MountTablesLock();
template <>
MountTablesReadLock::~MountTablesLock();
template <>
MountTablesWriteLock::MountTablesLock();
template <>
MountTablesWriteLock::~MountTablesLock();
