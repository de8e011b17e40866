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

split_place split_out_path(const std::string &out_path, const char *separators) {
    const size_t cut = out_path.find_last_of(separators);
    if (cut == std::string::npos)
        return {"", out_path};
    return {out_path.substr(0, cut + 1), out_path.substr(cut + 1)};
}

const char *shown_directory(const std::string &directory) {
    return directory.empty() ? "(current directory)" : directory.c_str();
}

// Text for the captured messages and the log, where the person's answer
// does not echo: the prompt line ends there.
void end_prompt_line() {
    frame_state &frame = run.frame;
    if (frame.message_stream != nullptr && frame.message_stream != stderr) {
        fputc('\n', frame.message_stream);
        fflush(frame.message_stream);
    }
    frame.message_line_open = false;
    if (frame.log_stream) {
        fputc('\n', frame.log_stream.get());
        frame.log_line_open = false;
    }
}

}  // namespace

void show_prompt_text(const char *text) {
    frame_state &frame = run.frame;
    auto put = [text](FILE *stream) {
        fputs(text, stream);
        fflush(stream);
    };
    put(stderr);
    if (frame.message_stream != nullptr && frame.message_stream != stderr)
        put(frame.message_stream);
    if (frame.log_stream)
        put(frame.log_stream.get());
}

void ring_bell() {
    // Only the terminal rings; the captured messages keep the character too.
    show_prompt_text("\a");
}

void ask_split_write_path(uint64_t split_number) {
    std::string &out_path = *(run.settings.out_path ? &*run.settings.out_path : &run.settings.out_path.emplace());
    split_place place = split_out_path(out_path, any_separator);
    frame_state &frame = run.frame;
    if (frame.message_line_open) {
        show_prompt_text("\n");
        frame.message_line_open = false;
    }
    show_prompt_text(format_message("\nOpening disk %llu\n", static_cast<unsigned long long>(split_number + 1)));
    show_prompt_text("Hit ENTER to write to default path of\n");
    show_prompt_text(format_message("  %s\n", shown_directory(place.directory)));
    show_prompt_text("or enter a new directory path (. for cur dir) and hit ENTER\n");
    for (;;) {
        show_prompt_text("\nPath (or hit ENTER to continue): ");
        std::optional<std::string> answer = read_prompt_answer(nullptr, max_answer);
        end_prompt_line();
        if (!answer)
            engine_fail(code_abort, "no answer at the split path prompt");
        if (answer->empty())
            return;
        std::string directory = *answer == "." ? std::string() : *answer;
        if (directory.find_first_of(any_separator) == std::string::npos) {
            directory.clear();
        } else {
            directory.resize(directory.find_last_of(any_separator) + 1);
            // Only a "/" ends a directory here: "/mnt/usb" selects "/mnt/".
            const size_t slash = directory.rfind('/');
            directory.resize(slash == std::string::npos ? 0 : slash + 1);
        }
        out_path = directory + place.file_name;
        show_prompt_text(format_message("Writing to:\n  %s\n", shown_directory(directory)));
        place = split_out_path(out_path, "/");
    }
}
