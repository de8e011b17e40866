/*
 * Asks, before each split of mode 2 is opened, which directory it goes to, and rewrites the run's
 * output path from the answer. The split's file name is taken once from the default path,
 * splitting on any of "/", "\\" and ":". Each answer keeps only its directory part up to the last
 * '/' and joins it to that file name.
 */
#include "archive/split_prompt.h"

#include "frame/run_frame.h"
#include "frame/run_state.h"
#include "util/exit_codes.h"

#include <cstdio>
#include <string>

namespace {

constexpr size_t max_answer = 1023;
constexpr const char *any_separator = "/\\:";

// Where the split goes: the directory part of the output path (up to and
// including its last separator) and its file name.
struct split_place {
    std::string directory;
    std::string file_name;
};

// "dir/a.zip" gives {"dir/", "a.zip"}; "a.zip" gives {"", "a.zip"}.
split_place split_out_path(const std::string &out_path, const char *separators) {
    const size_t cut = out_path.find_last_of(separators);
    if (cut == std::string::npos)
        return {"", out_path};
    return {out_path.substr(0, cut + 1), out_path.substr(cut + 1)};
}

const char *shown_directory(const std::string &directory) {
    return directory.empty() ? "(current directory)" : directory.c_str();
}

}  // namespace

void ask_split_write_path(uint64_t split_number) {
    // An unset output path is created empty, so the answer is always stored back into the
    // settings.
    std::string &out_path = *(run.settings.out_path ? &*run.settings.out_path : &run.settings.out_path.emplace());
    split_place place = split_out_path(out_path, any_separator);
    show_question(format_message("\nOpening disk %llu\n", static_cast<unsigned long long>(split_number + 1)));
    show_question("Hit ENTER to write to default path of\n");
    show_question(format_message("  %s\n", shown_directory(place.directory)));
    show_question("or enter a new directory path (. for cur dir) and hit ENTER\n");
    // A non-empty answer changes out_path and asks again; only an empty line or end of input
    // leaves the loop.
    for (;;) {
        std::optional<std::string> answer = read_prompt_answer("\nPath (or hit ENTER to continue): ", max_answer);
        if (!answer)
            engine_fail(code_abort, "no answer at the split path prompt");
        if (answer->empty())
            return;
        // "." is turned into an empty directory, shown as the current directory.
        std::string directory = *answer == "." ? std::string() : *answer;
        if (directory.find_first_of(any_separator) == std::string::npos) {
            directory.clear();
        } else {
            // "C:\tmp\x" first cuts to "C:\tmp\", then has no '/' and becomes empty; "/mnt/usb"
            // becomes "/mnt/".
            directory.resize(directory.find_last_of(any_separator) + 1);
            // Only a "/" ends a directory here: "/mnt/usb" selects "/mnt/".
            const size_t slash = directory.rfind('/');
            directory.resize(slash == std::string::npos ? 0 : slash + 1);
        }
        out_path = directory + place.file_name;
        show_question(format_message("Writing to:\n  %s\n", shown_directory(directory)));
        // The directory kept ends in '/', so splitting on '/' alone gives back the same file name
        // for the next answer.
        place = split_out_path(out_path, "/");
    }
}
