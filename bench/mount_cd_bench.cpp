// What `cd` and native file operations cost with a large archive mounted:
// cd between two native directories, between two directories of the
// archive, and from a native directory into the archive and back; reads
// and queries of native files by absolute and relative paths; and the
// native cd in an interpreter made with `interp create`. Each case is a
// script run in batches; rounds take the cases in turn. Prints, per case,
// the best and the median microseconds per run over the rounds:
//   NAME BEST MEDIAN ...
// usage: mount_cd_bench ARCHIVE TREE [MOUNT-POINT [ROUNDS]]
//        (the archive holds the tree, with directories dir00, dir01 and
//         small, and small/file0.txt; defaults: the mount point /bench and
//         15 rounds)
#include "archive_mount.h"
#include "round_timing.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct Case {
    std::string name;
    Tcl_Obj *script;
    RoundTimes rounds;
};

void Run(Tcl_Interp *interp, Tcl_Obj *script) {
    if (Tcl_EvalObjEx(interp, script, TCL_EVAL_GLOBAL) != TCL_OK) {
        std::fprintf(stderr, "%s: %s\n", Tcl_GetString(script), Tcl_GetStringResult(interp));
        std::exit(1);
    }
}

}  // namespace

int main(int argc, char **argv) {
    if (argc < 3 || argc > 5) {
        std::fprintf(stderr, "usage: %s ARCHIVE TREE [MOUNT-POINT [ROUNDS]]\n", argv[0]);
        return 2;
    }
    const std::string archive = argv[1], tree = argv[2];
    const std::string mountPoint = argc > 3 ? argv[3] : "/bench";
    const int rounds = argc > 4 ? std::atoi(argv[4]) : 15;
    Tcl_FindExecutable(argv[0]);
    Tcl_Interp *interp = Tcl_CreateInterp();
    ArchivePackageInit(interp);
    if (ArchiveMount(interp, archive.c_str(), mountPoint.c_str()) != TCL_OK) {
        std::fprintf(stderr, "mount failed: %s\n", Tcl_GetStringResult(interp));
        return 1;
    }
    const std::string setup = "set tree {" + tree + "}; set mount {" + mountPoint +
                              "}; set file $tree/small/file0.txt; interp create child;"
                              "child eval [list set tree $tree]";
    Run(interp, Tcl_NewStringObj(setup.c_str(), -1));

    std::vector<Case> cases;
    for (const auto &[name, script] : std::vector<std::pair<const char *, const char *>>{
             {"cd_native", "cd $tree/dir00; cd $tree/dir01"},
             {"cd_archive", "cd $mount/dir00; cd $mount/dir01"},
             {"cd_native_archive", "cd $tree/dir00; cd $mount/dir00"},
             {"file_absolute", "file size $file; file exists $file; file isfile $tree/small/nothing"},
             {"file_relative", "cd $tree/small; file size file0.txt; file exists file0.txt; file isfile nothing"},
             {"open_read_native", "set f [open $file]; read $f; close $f"},
             {"child_cd_native", "child eval {cd $tree/dir00; cd $tree/dir01}"},
         }) {
        Tcl_Obj *obj = Tcl_NewStringObj(script, -1);
        Tcl_IncrRefCount(obj);
        cases.push_back({name, obj, {}});
    }
    for (int round = 0; round < rounds; ++round) {
        for (Case &c : cases) c.rounds.times.push_back(MicrosecondsPerCall([&] { Run(interp, c.script); }));
    }
    for (const Case &c : cases) {
        std::printf("%s %.3f %.3f\n", c.name.c_str(), c.rounds.Best(), c.rounds.Median());
        Tcl_DecrRefCount(c.script);
    }
    return 0;
}
