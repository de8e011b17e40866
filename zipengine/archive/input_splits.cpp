#include "archive/input_splits.h"

#include "archive/archive_writer.h"
#include "archive/kernel_copy.h"
#include "frame/run_frame.h"
#include "frame/run_state.h"
#include "zip_records.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <functional>
#include <optional>
#include <vector>
#include <zlib.h>

namespace {

constexpr size_t answer_limit = 5033;
constexpr size_t copy_block = 16384;

bool fix_mode_is(archive_fix mode) { return run.settings.fix_mode == mode; }

std::string in_path() { return run.settings.in_path.value_or(""); }

bool can_open(const std::string &path) {
    FILE *file = fopen(path.c_str(), "rb");
    if (file == nullptr)
        return false;
    fclose(file);
    return true;
}

// Only "/" separates directories here: "\" and ":" are ordinary
// characters of Unix file names.
size_t after_last_slash(const std::string &path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? 0 : slash + 1;
}

std::string menu_text(bool found) {
    const char *change = "\nHit c      (change path to where this split file is)";
    const char *quit = "\n    q      (abort archive - quit)";
    if (found)
        return std::string(change) + quit + "\n or ENTER  (continue with this split): ";
    std::string menu = change;
    if (fix_mode_is(archive_fix::fix)) {
        menu += "\n    s      (skip this split)";
        menu += quit;
    } else if (fix_mode_is(archive_fix::fix_harder)) {
        menu += "\n    s      (skip this split)";
        menu += quit;
        menu += "\n    e      (end this archive - no more splits)";
        menu += "\n    z      (look for .zip split - the last split)";
    } else {
        menu += quit;
    }
    return menu + "\n or ENTER  (try reading this split again): ";
}

}  // namespace

std::string input_split_path(const std::string &base, uint64_t split_number) {
    if (split_number + 1 == run.reader.input_split_total)
        return base;
    return split_file_name(base, split_number);
}

split_answer ask_split_read_path(uint64_t split_number) {
    std::string path = input_split_path(in_path(), split_number);
    const std::string file_name = in_path().substr(after_last_slash(in_path()));
    std::string pending = "\n\nCould not find:\n  " + path + "\n";
    bool found = false;
    bool show_menu = true;
    for (;;) {
        if (show_menu)
            pending += menu_text(found);
        show_menu = true;
        std::optional<std::string> answer = read_prompt_answer(pending.c_str(), answer_limit);
        pending.clear();
        if (!answer)
            return split_answer::quit;
        std::string directory;
        const char first = static_cast<char>(std::toupper(static_cast<unsigned char>(answer->empty() ? '\0' : (*answer)[0])));
        const bool fixing = fix_mode_is(archive_fix::fix) || fix_mode_is(archive_fix::fix_harder);
        if (first == 'Q')
            return split_answer::quit;
        if (first == 'S' && fixing) {
            run.reader.skip_split = run.reader.input_split_number + 1;
            return split_answer::skip;
        }
        if (first == 'E' && fix_mode_is(archive_fix::fix_harder))
            return split_answer::end_archive;
        if (answer->empty()) {
            if (can_open(path)) {
                show_question(("\nFound:  " + path + "\n").c_str());
                return split_answer::retry;
            }
            pending = "\nCould not find or open\n  " + path + "\n";
            continue;
        }
        if (first == 'C') {
            std::optional<std::string> where = read_prompt_answer(
                "\nEnter path where this split is (ENTER = same dir, . = current dir)\n: ", answer_limit);
            if (!where)
                return split_answer::quit;
            directory = where->empty() ? path : *where;
            found = false;
        } else if (first == 'Z' && fix_mode_is(archive_fix::fix_harder)) {
            run.reader.input_split_total = split_number + 1;
            path = input_split_path(in_path(), split_number);
            directory = path;
        } else {
            directory = *answer;
        }
        // A directory for the split, "." for the current one.
        if (directory == ".")
            directory.clear();
        directory.resize(after_last_slash(directory));
        run.settings.in_path = directory + file_name;
        path = input_split_path(in_path(), split_number);
        if (!can_open(path)) {
            pending = "\nCould not find or open\n  " + path + "\n";
            found = false;
            continue;
        }
        pending = "Found:  " + path + "\n";
        found = true;
    }
}

namespace {

// Per-entry dots of a copy (-O without names): dot_blocks counts bytes.
// They are for the person watching: the log does not get them.
void draw_entry_dots(size_t length) {
    engine_settings &settings = run.settings;
    if (settings.dot_size > 0) {
        if (settings.messages_on && settings.dot_blocks == -1) {
            emit_screen_piece(" ");
            settings.dot_blocks = 0;
        }
        const int64_t blocks = settings.dot_blocks + static_cast<int64_t>(length);
        settings.dot_blocks = blocks < settings.dot_size ? blocks : 0;
    }
    if ((settings.verbosity || settings.messages_on) && settings.dot_size != 0 && settings.dot_blocks == 0)
        emit_screen_piece(".");
}

// Opens the next input split for a copy that runs on. code_ok when it is
// open, or how the copy ends.
engine_code open_next_split() {
    archive_reader_state &reader = run.reader;
    reader.input_split_number += 1;
    std::string path = input_split_path(in_path(), reader.input_split_number);
    reader.input_archive_stream.close();
    while (!reader.input_archive_stream.open(path)) {
        if (fix_mode_is(archive_fix::fix) && reader.skip_split != 0)
            return code_form;
        switch (ask_split_read_path(reader.input_split_number)) {
        case split_answer::quit:
            emit_warning("could not find split: ", path.c_str());
            return code_abort;
        case split_answer::end_archive:
            emit_message("", 1);
            emit_warning("user ended reading - closing archive", "");
            return code_eof;
        case split_answer::skip:
        case split_answer::retry:
            break;
        }
        if (fix_mode_is(archive_fix::fix_harder) && reader.skip_split != 0) {
            emit_warning("skipping split file: ", path.c_str());
            reader.input_split_number += 1;
        }
        path = input_split_path(in_path(), reader.input_split_number);
    }
    if (fix_mode_is(archive_fix::fix_harder) && reader.skip_split != 0)
        return code_form;
    return code_ok;
}

// A copy of all entries (-O without names) draws dots for each entry.
void start_entry_dots() {
    if (run.setup.copy_all_entries && !run.settings.display_globaldots)
        run.settings.dot_blocks = -1;
}

bool another_split_follows() { return run.reader.input_split_number + 1 < run.reader.input_split_total; }

// Writes copied bytes; false on a short write.
bool write_copied(const unsigned char *data, size_t length) {
    if (length == 0)
        return true;
    if (write_archive_bytes(data, length, write_kind::data) != length) {
        if (run.frame.message_stream != nullptr)
            fputs(" fcopy: write error\n", run.frame.message_stream);
        return false;
    }
    if (run.setup.copy_all_entries && !run.settings.display_globaldots)
        draw_entry_dots(length);
    return true;
}

// The bytes of this block that are data, while the -FF search judges
// every place in it that may hold the data descriptor: all of them when the
// input ends with the block, else all but the last few, whose judgement
// reads on and so waits for the bytes that follow.
size_t search_places(size_t got, bool reaches_end) {
    return reaches_end ? got : got - std::min(got, descriptor_window);
}

}  // namespace

engine_code copy_entry_data_to_descriptor(const descriptor_expectation &expected) {
    std::vector<unsigned char> buffer(copy_block);
    start_entry_dots();
    archive_reader_state &reader = run.reader;
    archive_input &input = reader.input_archive_stream;
    reader.descriptor_found = 0;
    // The data bytes written so far, and their CRC-32, which stored data are
    // held against.
    uint64_t copied = 0;
    uint32_t copied_crc = static_cast<uint32_t>(crc32(0, nullptr, 0));
    const bool crc_needed = expected.stored && !expected.encrypted;
    // The last bytes of the splits behind, not yet judged: they begin the
    // buffer, and the bytes of the open split follow them.
    size_t held = 0;
    for (;;) {
        check_interrupt();
        const std::optional<uint64_t> pos = input.position();
        if (!pos)
            return code_read;
        const size_t got = input.read(buffer.data() + held, buffer.size() - held);
        const size_t filled = held + got;
        if (filled == 0)
            return code_read;
        const bool short_read = filled < buffer.size();
        // The data go on in the next split: the places near the end of this
        // one are judged with the bytes that follow there.
        const bool split_ends = short_read && input.at_end() && !input.failed() && another_split_follows();
        reader.found_descriptor_crc = 0;
        reader.found_descriptor_compressed = 0;
        reader.found_descriptor_uncompressed = 0;
        const bool reaches_end = short_read && !split_ends;
        const size_t places = search_places(filled, reaches_end);
        for (size_t at = 0; at < places; ++at) {
            const uint64_t data_bytes = copied + at;
            if (!may_hold_descriptor(buffer.data() + at, filled - at, data_bytes))
                continue;
            const std::function<uint32_t()> data_crc = [&] {
                return static_cast<uint32_t>(crc32(copied_crc, buffer.data(), static_cast<uInt>(at)));
            };
            const std::optional<found_descriptor> found = judge_descriptor_place(
                {buffer.data() + at, filled - at}, reaches_end, data_bytes, expected, data_crc);
            if (!found)
                continue;
            reader.found_descriptor_crc = found->crc;
            reader.found_descriptor_compressed = found->compressed;
            reader.found_descriptor_uncompressed = found->uncompressed;
            if (!write_copied(buffer.data(), at))
                return code_temp;
            reader.descriptor_found = 1;
            // A descriptor that ends in a split behind leaves there fewer
            // bytes than a record takes: the input goes on at this split.
            const size_t end = at + found->length;
            if (!input.seek(*pos + (end > held ? end - held : 0)))
                engine_fail(code_read, "seek failed reading descriptor");
            return code_ok;
        }
        if (!write_copied(buffer.data(), places))
            return code_temp;
        if (crc_needed)
            copied_crc = static_cast<uint32_t>(crc32(copied_crc, buffer.data(), static_cast<uInt>(places)));
        copied += places;
        if (split_ends) {
            held = filled - places;
            std::memmove(buffer.data(), buffer.data() + places, held);
            if (engine_code code = open_next_split(); code != code_ok)
                return code;
            continue;
        }
        // The places left read on: the next block begins with them.
        if (places < filled && !input.seek(*pos + places - held))
            engine_fail(code_read, "seek failed reading descriptor");
        held = 0;
    }
}

engine_code copy_entry_data(uint64_t length) {
    std::vector<unsigned char> buffer(copy_block);
    engine_settings &settings = run.settings;
    start_entry_dots();

    archive_input &input = run.reader.input_archive_stream;
    // Per-entry dots count the buffered copy's blocks.
    const bool kernel_may_copy = !(run.setup.copy_all_entries && settings.dot_size != 0) && kernel_copy_source_size(input).has_value();
    uint64_t copied = 0;
    while (copied < length) {
        check_interrupt();
        if (kernel_may_copy) {
            if (const uint64_t moved = copy_archive_data_in_kernel(input, length - copied)) {
                run.output.count_copied_bytes(moved, write_kind::data);
                copied += moved;
                continue;
            }
        }
        const size_t want = static_cast<size_t>(std::min<uint64_t>(length - copied, copy_block));
        const size_t got = input.read(buffer.data(), want);
        if (got == 0) {
            // Bytes are still owed: they go on in the next split, or the
            // input ended short and the copy is incomplete.
            if (input.at_end() && !input.failed() && another_split_follows()) {
                if (engine_code code = open_next_split(); code != code_ok)
                    return code;
                continue;
            }
            return code_read;
        }
        if (!write_copied(buffer.data(), got))
            return code_temp;
        copied += got;
        if (copied < length && input.at_end() && another_split_follows())
            if (engine_code code = open_next_split(); code != code_ok)
                return code;
    }
    return code_ok;
}
