#include "archive_mount.h"

#include <gtest/gtest.h>

namespace {
bool HasCommand(Tcl_Interp *interp, const char *name) {
    Tcl_CmdInfo info;
    return Tcl_GetCommandInfo(interp, name, &info) != 0;
}
}  // namespace

// Before set-up nothing is found and a mount fails with an empty result;
// the tables, the file system and the value commands come once per process,
// in the first interpreter; a safe set-up has no mount commands.
TEST(ArchiveSetup, OncePerProcessAndSafeInterpreters) {
    Tcl_FindExecutable(nullptr);
    Tcl_Interp *first = Tcl_CreateInterp();
    if (!ArchiveFsInitialized) {  // when this process set up nothing before
        EXPECT_EQ(FindArchiveEntry("/anything"), nullptr);
        Tcl_SetResult(first, const_cast<char *>("stale"), TCL_STATIC);
        EXPECT_EQ(ArchiveMount(first, "/no.zip", "/m"), TCL_ERROR);
        EXPECT_STREQ(Tcl_GetStringResult(first), "");
        EXPECT_EQ(ArchivePackageInit(first), TCL_OK);
        EXPECT_TRUE(HasCommand(first, "zvfs::list"));
        EXPECT_TRUE(HasCommand(first, "zvfs::exists"));
        EXPECT_TRUE(HasCommand(first, "zvfs::info"));
    } else {
        EXPECT_EQ(ArchivePackageInit(first), TCL_OK);
    }
    EXPECT_EQ(ArchiveFsInitialized, 1);
    EXPECT_TRUE(HasCommand(first, "zvfs::mount"));
    EXPECT_TRUE(HasCommand(first, "zvfs::unmount"));

    Tcl_Interp *safe = Tcl_CreateInterp();
    EXPECT_EQ(ArchiveSetup(safe, 1), TCL_OK);
    EXPECT_STREQ(Tcl_PkgPresent(safe, "zvfs", nullptr, 0), "1.0");
    EXPECT_FALSE(HasCommand(safe, "zvfs::mount"));
    EXPECT_FALSE(HasCommand(safe, "zvfs::unmount"));
    EXPECT_FALSE(HasCommand(safe, "zvfs::list"));  // only the first interpreter has them

    // The process-wide mount table is shared by every interpreter.
    Tcl_Interp *other = Tcl_CreateInterp();
    EXPECT_EQ(ArchiveSetup(other, 0), TCL_OK);
    EXPECT_EQ(Tcl_Eval(other, "zvfs::mount"), TCL_OK);
    Tcl_DeleteInterp(other);
    Tcl_DeleteInterp(safe);
    Tcl_DeleteInterp(first);
}
