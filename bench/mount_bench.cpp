// Times mounting one archive: prints the best and the median of several
// mounts in milliseconds, as "mount_ms best median members".
// usage: mount_bench ARCHIVE [REPEATS]
#include "archive_mount.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

int main(int argc, char **argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s ARCHIVE [REPEATS]\n", argv[0]);
        return 2;
    }
    const int repeats = argc > 2 ? std::max(1, std::atoi(argv[2])) : 7;
    Tcl_FindExecutable(argv[0]);
    Tcl_Interp *interp = Tcl_CreateInterp();
    ArchivePackageInit(interp);

    std::vector<double> times;
    int members = 0;
    for (int i = 0; i < repeats; ++i) {
        const auto start = std::chrono::steady_clock::now();
        const int code = ArchiveMount(interp, argv[1], "/bench");
        const auto end = std::chrono::steady_clock::now();
        if (code != TCL_OK) {
            std::fprintf(stderr, "mount failed: %s\n", Tcl_GetStringResult(interp));
            return 1;
        }
        members = static_cast<int>(ArchiveEntryTable.size());
        ArchiveUnmount(argv[1]);
        times.push_back(std::chrono::duration<double, std::milli>(end - start).count());
    }
    std::sort(times.begin(), times.end());
    std::printf("mount_ms %.2f %.2f %d\n", times.front(), times[times.size() / 2], members);
    Tcl_DeleteInterp(interp);
    return 0;
}
