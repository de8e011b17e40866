#include "archive/split_placement.h"

#include "archive/archive_tester.h"
#include "frame/run_frame.h"
#include "frame/run_state.h"
#include "platform/file_replace.h"
#include "platform/unix_file.h"
#include "selection/own_files.h"
#include "util/exit_codes.h"

#include <cerrno>
#include <cstring>
#include <iterator>
#include <map>

namespace {

using split_files = std::map<uint64_t, waiting_split_paths::split_file>;

std::string names_from_to(const split_files &files, split_files::const_iterator end) {
    if (files.begin() == end)
        return "";
    const std::string &first = files.begin()->second.final_name;
    const std::string &last = std::prev(end)->second.final_name;
    return first == last ? first : first + " to " + last;
}

// Says where every file of the new archive is after the split at failed
// could not take its name, and ends the run. The files stay where the
// warnings say.
[[noreturn]] void fail_placement(int code, const split_files &files, split_files::const_iterator failed,
                                 bool rewritten_in_place) {
    const int failure_errno = errno;
    archive_writer &output = run.output;
    emit_warning("new zip file left as: ", output.temp_archive_path.c_str());
    for (auto left = failed; left != files.end(); ++left)
        emit_warning(format_message("new split %s left as: ", left->second.final_name.c_str()),
                     left->second.temp_path.c_str());
    warn_splits_in_place(names_from_to(files, failed));
    if (rewritten_in_place)
        emit_warning(failed->second.final_name.c_str(), " may be damaged: it was being rewritten in place");
    output.waiting_splits.clear();
    output.local_header_split_path.clear();
    output.temp_archive_path.clear();
    errno = failure_errno;
    engine_fail(static_cast<engine_code>(code), "was replacing split file");
}

// Copies every file of the new set that lies on another file system beside
// its name. Nothing old is touched yet: a failure removes them all.
void move_files_beside_their_names(const std::string &archive_path) {
    archive_writer &output = run.output;
    for (const auto &[number, file] : output.waiting_splits.files()) {
        std::string path = file.temp_path;
        if (const int result = move_beside(file.final_name.c_str(), path, run.frame.message_stream); result != 0)
            engine_fail(static_cast<engine_code>(result), "was replacing split file");
        if (path != file.temp_path) {
            note_own_path(path.c_str());
            output.waiting_splits.moved(number, std::move(path));
        }
    }
    std::string last = output.temp_archive_path.str();
    if (const int result = move_beside(archive_path.c_str(), last, run.frame.message_stream); result != 0)
        engine_fail(static_cast<engine_code>(result), "was replacing the original zip file");
    if (last != output.temp_archive_path.str()) {
        note_own_path(last.c_str());
        output.temp_archive_path.set_temporary(std::move(last));
    }
}

// Every name the new set takes must be free for it before the first old
// split is replaced: one that is not would stop the placing part-way,
// with the old set already broken.
void check_names_can_be_taken(const std::string &archive_path) {
    for (const auto &[number, file] : run.output.waiting_splits.files())
        if (check_replaceable(file.final_name.c_str()) != code_ok)
            engine_fail(code_creat, file.final_name.c_str());
    if (check_replaceable(archive_path.c_str()) != code_ok)
        engine_fail(code_creat, archive_path.c_str());
}

}  // namespace

int move_split_file(const char *temp_path, const char *final_path) {
    const int result = replace(final_path, temp_path, run.update.archive_mode, run.frame.message_stream);
    if (result != 0)
        return result;
    set_file_type(final_path);
    return 0;
}

std::string place_waiting_splits(const std::string &archive_path) {
    if (run.output.waiting_splits.empty())
        return "";
    check_names_can_be_taken(archive_path);
    move_files_beside_their_names(archive_path);
    const split_files &files = run.output.waiting_splits.files();
    for (auto split = files.begin(); split != files.end(); ++split) {
        const char *name = split->second.final_name.c_str();
        const bool in_place = replace_rewrites_in_place(name);
        if (const int result = move_split_file(split->second.temp_path.c_str(), name); result != 0)
            fail_placement(result, files, split, in_place);
    }
    std::string placed = names_from_to(files, files.end());
    run.output.waiting_splits.clear();
    return placed;
}

void warn_splits_in_place(const std::string &placed) {
    if (!placed.empty())
        emit_warning("new splits already in place: ", placed.c_str());
}

void remove_splits_left_by_old_set(const std::string &archive_path, uint64_t old_split_count,
                                   uint64_t new_split_count) {
    // The new set's last split took archive_path, and its earlier splits
    // the names of the splits numbered below its last.
    for (uint64_t split = new_split_count - 1; split + 1 < old_split_count; ++split) {
        const std::string name = split_file_name(archive_path, split);
        if (remove_file(name.c_str()) != 0 && errno != ENOENT)
            emit_warning(format_message("could not remove %s of the replaced split set: ", name.c_str()),
                         std::strerror(errno));
    }
}
