// rename_probe: a library the end-to-end tests preload (LD_PRELOAD) into a
// run to stop it at the one moment a kill with SIGKILL at a random time
// rarely meets: right after a file took its final name. Built, never
// installed; without its variables every rename goes through unchanged.
//   RENAME_PROBE_KILL=NAME      once a rename onto a path whose last part is
//                               NAME succeeds, the process kills itself
//                               with SIGKILL
//   RENAME_PROBE_CROSS_DEVICE=1 a rename between two directories fails with
//                               EXDEV, as between two file systems
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string_view>
#include <unistd.h>

namespace {

std::string_view directory_of(std::string_view path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string_view::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string_view last_part(std::string_view path) {
    const size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

bool variable_is(const char *name, std::string_view value) {
    const char *set = std::getenv(name);
    return set != nullptr && value == set;
}

}  // namespace

extern "C" int rename(const char *from, const char *to) noexcept {
    if (variable_is("RENAME_PROBE_CROSS_DEVICE", "1") && directory_of(from) != directory_of(to)) {
        errno = EXDEV;
        return -1;
    }
    const int result = renameat(AT_FDCWD, from, AT_FDCWD, to);
    if (result == 0 && variable_is("RENAME_PROBE_KILL", last_part(to)))
        kill(getpid(), SIGKILL);
    return result;
}
