#include "archive/split_test_names.h"

#include "archive/archive_writer.h"
#include "frame/run_frame.h"
#include "frame/run_state.h"
#include "util/exit_codes.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Tries this many last-split names before giving up: each try fails only
// when another file holds one of its split names.
constexpr int name_tries = 100;

constexpr const char *last_split_suffix = ".zip";

std::string directory_of(const std::string &path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

void remove_all(const std::vector<std::string> &paths) {
    const int failure_errno = errno;
    for (const std::string &path : paths)
        unlink(path.c_str());
    errno = failure_errno;
}

// Creates every split's name but the last one's (reserved already), empty
// and exclusively: names the renames below then take over. False when one
// was held by another file (the caller then gives the last name up).
bool reserve_names(const std::string &last, std::vector<std::string> &reserved) {
    reserved.clear();
    for (const auto &[number, file] : run.output.waiting_splits.files()) {
        std::string name = split_file_name(last, number);
        const int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            remove_all(reserved);
            if (errno == EEXIST)
                return false;
            remove_all({last});
            engine_fail(code_temp, name.c_str());
        }
        close(fd);
        reserved.push_back(std::move(name));
    }
    return true;
}

std::string reserve_last_split_name(const std::string &directory) {
    std::string last = directory + "ziXXXXXX" + last_split_suffix;
    const int fd = mkostemps(last.data(), static_cast<int>(std::char_traits<char>::length(last_split_suffix)),
                             O_CLOEXEC);
    if (fd < 0)
        engine_fail(code_temp, last.c_str());
    close(fd);
    return last;
}

}  // namespace

void name_split_set_for_test() {
    archive_writer &output = run.output;
    if (output.waiting_splits.empty())
        return;
    const std::string directory = directory_of(output.temp_archive_path.str());
    std::string last;
    std::vector<std::string> reserved;
    for (int tries = 0;; ++tries) {
        if (tries == name_tries) {
            errno = EEXIST;
            engine_fail(code_temp, (directory + "ziXXXXXX" + last_split_suffix).c_str());
        }
        last = reserve_last_split_name(directory);
        if (reserve_names(last, reserved))
            break;
        unlink(last.c_str());
    }
    // Each rename puts a split in place of its reserved name; from then on
    // the failure clean-up knows it under that name.
    size_t next = 0;
    for (const auto &[number, file] : output.waiting_splits.files()) {
        if (rename(file.temp_path.c_str(), reserved[next].c_str()) != 0) {
            remove_all({reserved.begin() + static_cast<std::ptrdiff_t>(next), reserved.end()});
            remove_all({last});
            engine_fail(code_temp, file.temp_path.c_str());
        }
        output.waiting_splits.moved(number, reserved[next++]);
    }
    if (rename(output.temp_archive_path.c_str(), last.c_str()) != 0) {
        remove_all({last});
        engine_fail(code_temp, output.temp_archive_path.c_str());
    }
    output.temp_archive_path.set_temporary(last);
}
