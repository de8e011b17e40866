#include "archive/input_splits.h"

#include "archive/archive_writer.h"
#include "archive/kernel_copy.h"
#include "frame/run_frame.h"
#include "frame/run_state.h"
#include "zip_records.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <vector>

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

// The data descriptor at the start of the block, when its compressed size
// is the count of data bytes before it.
struct descriptor_check {
    bool complete = false;  // the whole descriptor was read
    bool accepted = false;
    size_t size = 0;
};

descriptor_check check_descriptor(const unsigned char *block, size_t length, uint64_t data_bytes) {
    namespace zr = zip_records;
    archive_reader_state &reader = run.reader;
    descriptor_check check;
    const bool zip64 = run.output.entry_needs_zip64;
    check.size = zip64 ? zr::data_descriptor_zip64_size : zr::data_descriptor_size;
    if (length < check.size)
        return check;
    check.complete = true;
    reader.found_descriptor_crc = zr::get32(block + zr::data_descriptor::crc32);
    if (zip64) {
        reader.found_descriptor_compressed = zr::get64(block + zr::data_descriptor::compressed_size);
        reader.found_descriptor_uncompressed = zr::get64(block + zr::data_descriptor::uncompressed_size_zip64);
    } else {
        reader.found_descriptor_compressed = zr::get32(block + zr::data_descriptor::compressed_size);
        reader.found_descriptor_uncompressed = zr::get32(block + zr::data_descriptor::uncompressed_size);
    }
    check.accepted = reader.found_descriptor_compressed == data_bytes;
    return check;
}

// -FF: copies the entry's data up to a data descriptor whose compressed
// size is the count of bytes before it, and leaves the input just after
// it. The descriptor itself is not copied.
engine_code copy_to_found_descriptor(std::vector<unsigned char> &buffer) {
    static const unsigned char signature[4] = {'P', 'K', 7, 8};
    archive_reader_state &reader = run.reader;
    archive_input &input = reader.input_archive_stream;
    reader.descriptor_found = 0;
    const std::optional<uint64_t> start = input.position();
    if (!start)
        return code_read;
    for (;;) {
        check_interrupt();
        const std::optional<uint64_t> pos = input.position();
        const size_t got = pos ? input.read(buffer.data(), buffer.size()) : 0;
        if (got == 0)
            return code_read;
        reader.found_descriptor_crc = 0;
        reader.found_descriptor_compressed = 0;
        reader.found_descriptor_uncompressed = 0;
        size_t write_count = got;
        uint64_t resume = *pos + got;
        if (got >= 4 && std::memcmp(buffer.data(), signature, 4) == 0) {
            descriptor_check check = check_descriptor(buffer.data(), got, *pos - *start);
            if (check.accepted) {
                reader.descriptor_found = 1;
                if (!input.seek(*pos + check.size))
                    engine_fail(code_read, "seek failed reading descriptor");
                return code_ok;
            }
            if (check.complete) {
                // A false signature: its bytes are data.
                write_count = 4;
                resume = *pos + 4;
            }
        } else {
            const auto *found = std::search(buffer.data(), buffer.data() + got, signature, signature + 4);
            if (found != buffer.data() + got) {
                write_count = static_cast<size_t>(found - buffer.data());
            } else if (got == buffer.size()) {
                // A signature may begin in the last bytes: they start the
                // next block instead.
                write_count = got - 3;
            }
            resume = *pos + write_count;
        }
        if (resume != *pos + got && !input.seek(resume))
            engine_fail(code_read, "seek failed reading descriptor");
        if (!write_copied(buffer.data(), write_count))
            return code_temp;
    }
}

}  // namespace

engine_code copy_entry_data(uint64_t length) {
    std::vector<unsigned char> buffer(copy_block);
    engine_settings &settings = run.settings;
    if (run.setup.copy_all_entries && !settings.display_globaldots)
        settings.dot_blocks = -1;
    if (fix_mode_is(archive_fix::fix_harder) && length == copy_to_descriptor)
        return copy_to_found_descriptor(buffer);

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
