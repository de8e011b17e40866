// What `glob` costs with a large archive mounted, against the same tree on
// disk: `glob -directory D *` in a directory of the mounted archive beside
// the same directory on disk, and the glob of that disk directory with the
// archive mounted beside the same glob with nothing mounted (Tcl asks every
// mounted file system for its mount points inside a native directory being
// globbed). Rounds take the sides in turn, the archive mounted afresh for
// each; a round times a batch of calls per side. Prints the best and the
// median microseconds per call of each side over the rounds:
//   archive_us B M disk_us B M mounted_disk_us B M first_archive_us F
// where archive_us is the glob in the archive, disk_us the glob of the disk
// directory with nothing mounted, mounted_disk_us the same with the archive
// mounted, and first_archive_us the first archive glob after the first
// mount. Both sides must list the same names.
// usage: mount_glob_bench ARCHIVE TREE DIRECTORY [MOUNT-POINT [ROUNDS]]
//        (the archive holds the tree; DIRECTORY is relative to both;
//         defaults: the empty mount point, as a wrapped program's own
//         archive has, and 15 rounds)
#include "archive_mount.h"
#include "round_timing.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

class Glob {
public:
    Glob(Tcl_Interp *interp, const std::string &directory) : interp_(interp) {
        script_ = Tcl_NewListObj(0, nullptr);
        for (const char *word : {"glob", "-nocomplain", "-tails", "-directory", directory.c_str(), "*"}) {
            Tcl_ListObjAppendElement(nullptr, script_, Tcl_NewStringObj(word, -1));
        }
        Tcl_IncrRefCount(script_);
    }
    ~Glob() { Tcl_DecrRefCount(script_); }
    Glob(const Glob &) = delete;
    Glob &operator=(const Glob &) = delete;

    // The names found, sorted.
    std::vector<std::string> Names() {
        Run();
        int count = 0;
        Tcl_Obj **items = nullptr;
        Tcl_ListObjGetElements(nullptr, Tcl_GetObjResult(interp_), &count, &items);
        std::vector<std::string> names;
        for (int i = 0; i < count; ++i) names.emplace_back(Tcl_GetString(items[i]));
        std::sort(names.begin(), names.end());
        return names;
    }

    // Microseconds per call over a batch.
    double Time() { return MicrosecondsPerCall([this] { Run(); }); }

    double TimeOnce() {
        const auto start = std::chrono::steady_clock::now();
        Run();
        return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
    }

private:
    void Run() {
        if (Tcl_EvalObjEx(interp_, script_, TCL_EVAL_GLOBAL) != TCL_OK) {
            std::fprintf(stderr, "glob failed: %s\n", Tcl_GetStringResult(interp_));
            std::exit(1);
        }
    }

    Tcl_Interp *interp_;
    Tcl_Obj *script_;
};

}  // namespace

int main(int argc, char **argv) {
    if (argc < 4 || argc > 6) {
        std::fprintf(stderr, "usage: %s ARCHIVE TREE DIRECTORY [MOUNT-POINT [ROUNDS]]\n", argv[0]);
        return 2;
    }
    const std::string archive = argv[1], tree = argv[2], directory = argv[3];
    const std::string mountPoint = argc > 4 ? argv[4] : "";
    const int rounds = argc > 5 ? std::atoi(argv[5]) : 15;
    Tcl_FindExecutable(argv[0]);
    Tcl_Interp *interp = Tcl_CreateInterp();
    ArchivePackageInit(interp);

    Glob onDisk(interp, tree + "/" + directory);
    Glob inArchive(interp, mountPoint + "/" + directory);
    RoundTimes archiveSide, unmounted, mounted;
    double firstArchive = 0;
    for (int round = 0; round < rounds; ++round) {
        unmounted.times.push_back(onDisk.Time());
        if (ArchiveMount(interp, archive.c_str(), mountPoint.c_str()) != TCL_OK) {
            std::fprintf(stderr, "mount failed: %s\n", Tcl_GetStringResult(interp));
            return 1;
        }
        const double first = inArchive.TimeOnce();
        if (round == 0) {
            firstArchive = first;
            if (inArchive.Names() != onDisk.Names() || onDisk.Names().empty()) {
                std::fprintf(stderr, "the archive and the disk list different names\n");
                return 1;
            }
        }
        mounted.times.push_back(onDisk.Time());
        archiveSide.times.push_back(inArchive.Time());
        ArchiveUnmount(archive.c_str());
    }
    std::printf("archive_us %.3f %.3f disk_us %.3f %.3f mounted_disk_us %.3f %.3f first_archive_us %.1f\n",
                archiveSide.Best(), archiveSide.Median(), unmounted.Best(), unmounted.Median(), mounted.Best(),
                mounted.Median(), firstArchive);
    return 0;
}
