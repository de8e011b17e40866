// A reader-writer lock that prefers writers, taken once per thread by readers.
#include "mount_tables_lock.h"

#include <pthread.h>

namespace {

pthread_rwlock_t mountTables = PTHREAD_RWLOCK_WRITER_NONRECURSIVE_INITIALIZER_NP;

// How deep the calling thread is in read holds.
thread_local unsigned readDepth = 0;

}  // namespace

template <>
MountTablesReadLock::MountTablesLock() {
    if (readDepth++ == 0) pthread_rwlock_rdlock(&mountTables);
}

template <>
MountTablesReadLock::~MountTablesLock() {
    if (--readDepth == 0) pthread_rwlock_unlock(&mountTables);
}

template <>
MountTablesWriteLock::MountTablesLock() {
    pthread_rwlock_wrlock(&mountTables);
}

template <>
MountTablesWriteLock::~MountTablesLock() {
    pthread_rwlock_unlock(&mountTables);
}
