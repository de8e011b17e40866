// The version report of -v alone and --version.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <zlib.h>

#include "reports/report_output.h"
#include "reports/reports.h"

namespace {

#if defined(__clang__)
// Clang is tested first because it also defines __GNUC__; each name is formed by joining string
// literals at compile time.
constexpr const char *compiler_name = "clang " __clang_version__;
#elif defined(__GNUC__)
constexpr const char *compiler_name = "gcc " __VERSION__;
#else
constexpr const char *compiler_name = "an unknown compiler";
#endif

const char *const build_options[] = {
    "USE_EF_UT_TIME       (store Universal Time)",
    "SYMLINK_SUPPORT      (symbolic links supported)",
    "LARGE_FILE_SUPPORT   (can read and write large files on file system)",
    "ZIP64_SUPPORT        (use Zip64 to store large files in archives)",
    "UNICODE_SUPPORT      (store and read UTF-8 Unicode paths)",
    "STORE_UNIX_UIDs_GIDs (store UID/GID sizes/values using new extra field)",
    "UIDGID_NOT_16BIT     (old Unix 16-bit UID/GID extra field not used)",
};

const char *const encryption_notice[] = {
    "Encryption notice:",
    "  The traditional ZIP encryption code of this program is in the public",
    "  domain: it carries no copyright and anyone may use it freely.  Being",
    "  publicly available encryption source code, it may be exported from",
    "  the United States under the licence exception TSU of the U.S. Export",
    "  Administration Regulations.  The encryption is weak: it keeps casual",
    "  readers out and must not be relied on to protect valuable data.",
};

// The name is right-aligned in 16 columns. A variable that is unset, or set to an empty value,
// shows as "[none]".
void print_environment_line(const char *name) {
    const char *value = std::getenv(name);
    std::printf("%16s:  %s\n", name, value && *value ? value : "[none]");
}

}  // namespace

void print_port_version_line() {
    // __DATE__ is the date the compiler ran on this file, so it only changes when this file is
    // compiled again.
    std::printf("Compiled with %s for Unix (%s)%s.\n\n", compiler_name, "GNU/Linux x86_64",
                " on " __DATE__);
}

// The report runs in this order: notice line, identification, compiler line, build options, zlib,
// encryption line, encryption notice, environment. Everything goes through printf to standard
// output and is flushed at the end.
void print_version_report() {
    print_notice_line();
    std::printf("This is %s zip engine %s (%s), by the %s developers.\n", release_name, release_version,
                release_date, release_name);
    std::printf("It writes and updates ZIP archives inside %s, one run per call of\n", release_name);
    std::printf("%s::makeZIP, and it is the writer of %s's own application archives.\n", release_name,
                release_name);
    std::printf("It is maintained by the %s developers,\n", release_name);
    std::printf("and published with the sources and releases of %s.\n", release_name);
    std::printf("Type '%s -h' for the usage, '%s -h2' for more help.\n", "zip", "zip");
    std::printf("\n");

    print_port_version_line();

    std::printf("Options of this build:\n");
    for (const char *option : build_options) std::printf("        %s\n", option);
    // ZLIB_VERSION is the header compiled in and zlibVersion() is the library loaded at run time.
    // They can differ when a different zlib is linked dynamically, and then both versions are
    // shown.
    if (std::strcmp(ZLIB_VERSION, zlibVersion()) == 0)
        std::printf("        USE_ZLIB             (zlib version %s)\n", ZLIB_VERSION);
    else
        std::printf("        USE_ZLIB             (compiled with version %s, using %s)\n", ZLIB_VERSION,
                    zlibVersion());
    // The encryption line reuses the release version and date; no separate version is kept for it.
    std::printf("        [encryption, version %s of %s]\n", release_version, release_date);
    std::printf("\n");
    for (const char *line : encryption_notice) std::printf("%s\n", line);
    std::printf("\n");
    // Only ZIP and ZIPOPT are shown, and they are only read for this display.
    std::printf("Environment variables (shown only; the engine takes no options from them):\n");
    print_environment_line("ZIP");
    print_environment_line("ZIPOPT");
    std::fflush(stdout);
}
