// One mount of one archive, as the first mount of a fresh process: prints
// "mount_ms MS cpu_ms C members N heap_bytes H rss_bytes R path_bytes P
// index_ms I index_bytes B", where C is the process's CPU time over the
// mount, H what the mount keeps from the heap (entry arena and path table),
// R the growth of the resident set over the mount, P the bytes of the full
// paths with their NULs, and I and B the time and the heap that the
// directory index takes when the first listing of a directory builds it.
// usage: mount_bench ARCHIVE
#include "archive_mount.h"
#include "archive_tree.h"

#include <unistd.h>

#include <chrono>
#include <ctime>
#include <cstdio>
#include <fstream>

namespace {

double CpuMilliseconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) * 1e-6;
}

long ResidentBytes() {
    long pages = 0, resident = 0;
    std::ifstream("/proc/self/statm") >> pages >> resident;
    return resident * sysconf(_SC_PAGESIZE);
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s ARCHIVE\n", argv[0]);
        return 2;
    }
    Tcl_FindExecutable(argv[0]);
    Tcl_Interp *interp = Tcl_CreateInterp();
    ArchivePackageInit(interp);

    const long residentBefore = ResidentBytes();
    const double cpuStart = CpuMilliseconds();
    const auto start = std::chrono::steady_clock::now();
    const int code = ArchiveMount(interp, argv[1], "/bench");
    const auto end = std::chrono::steady_clock::now();
    const double cpu = CpuMilliseconds() - cpuStart;
    const long residentAfter = ResidentBytes();
    if (code != TCL_OK) {
        std::fprintf(stderr, "mount failed: %s\n", Tcl_GetStringResult(interp));
        return 1;
    }
    std::size_t heap = ArchiveEntryTable.BytesHeld(), paths = 0;
    Tcl_HashSearch search;
    for (Tcl_HashEntry *h = Tcl_FirstHashEntry(&MountedArchiveTable, &search); h != nullptr;
         h = Tcl_NextHashEntry(&search)) {
        const auto *archive = static_cast<const MountedArchive *>(Tcl_GetHashValue(h));
        heap += archive->arena.BytesHeld();
        for (const ArchiveEntry *e = archive->entries; e != nullptr; e = e->next) paths += e->fullPathLength + 1;
    }
    const auto indexStart = std::chrono::steady_clock::now();
    ForEachRecordedChild("/bench", [](const ArchiveEntry &, const char *) {});
    const auto indexEnd = std::chrono::steady_clock::now();
    std::size_t indexBytes = 0;
    for (Tcl_HashEntry *h = Tcl_FirstHashEntry(&MountedArchiveTable, &search); h != nullptr;
         h = Tcl_NextHashEntry(&search)) {
        indexBytes += static_cast<const MountedArchive *>(Tcl_GetHashValue(h))->directories.BytesHeld();
    }
    std::printf("mount_ms %.3f cpu_ms %.3f members %zu heap_bytes %zu rss_bytes %ld path_bytes %zu index_ms %.3f "
                "index_bytes %zu\n",
                std::chrono::duration<double, std::milli>(end - start).count(), cpu, ArchiveEntryTable.size(), heap,
                residentAfter - residentBefore, paths,
                std::chrono::duration<double, std::milli>(indexEnd - indexStart).count(), indexBytes);
    return 0;
}
