// The -FF salvage scan: how many splits the archive has (its end record, or
// the user), then every split read from its start for ZIP signatures, each
// local entry copied into the new archive as soon as it is met.
#include "phases/fix_modes.h"
#include "phases/salvage_scan.h"

#include "archive/archive_writer.h"
#include "archive/entry_copy.h"
#include "archive/input_splits.h"
#include "archive/signature_scan.h"
#include "frame/run_frame.h"
#include "frame/run_state.h"
#include "util/format_utils.h"
#include "zip_records.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <optional>
#include <string>
#include <sys/stat.h>

namespace zr = zip_records;

namespace {

// The split count while nothing tells it.
constexpr uint64_t splits_unknown = 1000000;
// Not a single-disk archive, but no count known: split names are tried
// until the user ends the archive at the missing-split prompt.
constexpr uint64_t splits_many = 100000;
// Bad disk numbers in the end record: nothing is scanned unless the user
// or -q says single disk.
constexpr uint64_t splits_none = 0;
// The end record is looked for in this much of the end of the input.
constexpr uint64_t end_search_length = 262144;
constexpr size_t end_record_values = 18;
constexpr size_t answer_limit = 99;
// An old marker that may stand before the spanning marker.
constexpr uint32_t old_split_marker_sig = 0x03034b50;

archive_reader_state &reader() { return run.reader; }
std::string in_path() { return run.settings.in_path.value_or(""); }

// Named like any split but the last: ".z" or ".Z" and its number.
bool names_earlier_split(const std::string &path) {
    const size_t dot = path.rfind('.');
    if (dot == std::string::npos || dot + 1 >= path.size())
        return false;
    if (path[dot + 1] != 'z' && path[dot + 1] != 'Z')
        return false;
    const size_t digits = path.size() - dot - 2;
    if (digits < 2 || digits > 5)
        return false;
    for (size_t i = dot + 2; i < path.size(); ++i)
        if (!std::isdigit(static_cast<unsigned char>(path[i])))
            return false;
    return true;
}

engine_code close_input_and_warn(const char *text) {
    reader().input_archive_stream.close();
    emit_warning(text, in_path().c_str());
    return code_read;
}

void report_split_count() {
    const uint64_t total = reader().input_split_total;
    if (total == 1)
        emit_message_line(" Found end record (EOCDR) - says expect single disk archive", "");
    else
        emit_message_line(format_message(" Found end record (EOCDR) - says expect %lu splits",
                                         static_cast<unsigned long>(total)),
                          "");
}

// Finds the last end record in the end of the input and takes the split
// count and the archive comment from it.
engine_code read_end_record() {
    archive_reader_state &state = reader();
    archive_input &input = state.input_archive_stream;
    if (!input.seek_from_end(end_search_length) && !input.seek(0))
        return close_input_and_warn("unable to seek in input file (zf-01):  ");
    std::optional<uint64_t> after_end_signature;
    while (scan_to_next_signature(input))
        if (last_signature_is(zr::end_record_sig))
            after_end_signature = input.position();
    if (!after_end_signature) {
        emit_warning("Missing end (EOCDR) signature - either this archive\n"
                     "                     is not readable or the end is damaged",
                     "");
        return code_ok;
    }
    if (!input.seek(*after_end_signature))
        return close_input_and_warn("unable to seek in input file (zf-02):  ");
    unsigned char values[end_record_values];
    const size_t got = input.read(values, sizeof values);
    if (got < sizeof values) {
        emit_warning(format_message("End record (EOCDR) only %s bytes - assume truncated",
                                    format_offset(static_cast<int64_t>(got)).c_str()),
                     "");
        return code_ok;
    }
    const uint64_t this_split = zr::get16(values);
    const uint64_t directory_split = zr::get16(values + 2);
    state.input_split_number = this_split;
    state.input_split_total = this_split + 1;
    if (this_split + 1 == 65536 || directory_split <= this_split + 1) {
        if (const size_t length = zr::get16(values + 16); length > 0)
            if (!input.read_block(state.archive_comment, length)) {
                state.archive_comment.clear();
                emit_warning("zipfile comment truncated - ignoring", "");
            }
    } else {
        emit_warning("End record (EOCDR) has bad disk numbers - ignoring EOCDR", "");
        state.input_split_total = splits_none;
    }
    report_split_count();
    if (!state.archive_comment.empty())
        emit_message_line("  Found archive comment", "");
    return code_ok;
}

// After bad disk numbers: does the input begin like the first split of a
// split archive, a marker and then a local header? Then the user is asked.
engine_code starts_like_first_split(bool &looks_split) {
    archive_input &input = reader().input_archive_stream;
    looks_split = false;
    if (!input.seek(0)) {
        input.close();
        emit_warning("unable to seek in input file (zf-03):  ", in_path().c_str());
        return code_read;
    }
    if (!scan_to_next_signature(input))
        return code_ok;
    std::optional<uint64_t> after = input.position();
    if (after == 4u && (last_signature_is(zr::spanning_marker_sig) || last_signature_is(old_split_marker_sig))) {
        if (!scan_to_next_signature(input))
            return code_ok;
        after = input.position();
    }
    looks_split = after == 8u && last_signature_is(zr::local_header_sig);
    return code_ok;
}

// The first split of a split archive of the input's name stands beside it.
bool first_split_beside() {
    struct stat status {};
    return stat(split_file_name(in_path(), 0).c_str(), &status) == 0;
}

// At the end of input nobody answers: the archive's own files do, and a
// lone archive is a single-disk one.
bool user_says_single_disk() {
    const std::optional<std::string> answer =
        read_prompt_answer("Is this a single-disk archive?  (y/n): ", answer_limit);
    const bool single = answer ? !answer->empty() && ((*answer)[0] == 'y' || (*answer)[0] == 'Y')
                               : !first_split_beside();
    if (single)
        emit_message_line("  Assuming single-disk archive", "");
    return single;
}

// Settles a split count that the end record did not give. Under -q only a
// count that is not known becomes 1: a count the end record gave stands.
void settle_split_count(bool ask_anyway) {
    uint64_t &total = reader().input_split_total;
    const bool unknown = total == splits_unknown || total == splits_none;
    if (!run.settings.messages_on) {
        if (unknown)
            total = 1;
        return;
    }
    if (total != splits_unknown && !ask_anyway)
        return;
    if (user_says_single_disk())
        total = 1;
    else if (total == splits_unknown)
        total = splits_many;
}

// Opens path as the scan's input. A directory opens for reading but
// yields no byte: it is no input.
bool open_scan_input(salvage_scan &scan, const std::string &path) {
    archive_input &input = reader().input_archive_stream;
    if (!input.open(path))
        return false;
    struct stat status {};
    if (fstat(fileno(input.stream()), &status) == 0 && S_ISDIR(status.st_mode)) {
        input.close();
        errno = EISDIR;
        return false;
    }
    scan.input_opened = true;
    return true;
}

// How many splits to scan, from the input's end record or the user.
engine_code find_split_count(salvage_scan &scan) {
    archive_reader_state &state = reader();
    if (!open_scan_input(scan, in_path())) {
        scan.archive_open_errno = errno;
        emit_warning("could not open input archive: ", in_path().c_str());
        return code_ok;
    }
    if (engine_code code = read_end_record(); code != code_ok)
        return code;
    bool ask_anyway = false;
    if (state.input_split_total == splits_none)
        if (engine_code code = starts_like_first_split(ask_anyway); code != code_ok)
            return code;
    settle_split_count(ask_anyway);
    return code_ok;
}

std::string signature_place(uint64_t split_number) {
    const uint64_t start = reader().signature_offset - 4;
    char text[64];
    snprintf(text, sizeof text, "(%2lu %6s)", static_cast<unsigned long>(split_number + 1),
             format_offset(static_cast<int64_t>(start)).c_str());
    return text;
}

void report_spanning_marker() {
    const uint64_t total = reader().input_split_total;
    if (total == 1)
        emit_message_line("  Found spanning marker, but did not expect split (multi-disk) archive...", "");
    else if (total == splits_none)
        emit_message_line("  Found spanning marker - could be split archive...", "");
    else
        emit_message_line("  Found spanning marker - expected as this is split (multi-disk) archive...", "");
}

void report_unexpected_signature(uint64_t split_number) {
    const auto &bytes = reader().signature_bytes;
    const std::string start = format_offset(static_cast<int64_t>(reader().signature_offset - 4));
    emit_warning(format_message("unexpected signature %02x %02x %02x %02x on disk %lu at %s\n", bytes[0], bytes[1],
                                bytes[2], bytes[3], static_cast<unsigned long>(split_number), start.c_str()),
                 "");
    emit_warning("skipping this signature...", "");
}

// Copies the local entry whose signature was just read.
void salvage_local_entry(salvage_scan &scan, const std::string &place) {
    if (run.settings.verbosity > 0)
        emit_message(format_message(" Local %s:", place.c_str()), 0);
    zip_entry entry;
    scan.last_copy = zipcopy(entry);
    if (scan.central_seen) {
        emit_message_line(format_message("Entry after central directory found %s...", place.c_str()), "");
        scan.central_seen = false;
    }
    if (scan.last_copy != code_ok)
        return;
    run.progress.files_total += 1;
    run.progress.bytes_total += entry.compressed_size;
    run.entries.entry_list.push_back(std::move(entry));
}

// Reads the open split (and, through entry copies, the splits its entries
// run on into) signature by signature. An entry copy that closes the input
// sends the scan on to the split after input_split_number.
engine_code scan_split(salvage_scan &scan) {
    archive_reader_state &state = reader();
    archive_input &input = state.input_archive_stream;
    while (input.is_open() && scan_to_next_signature(input)) {
        check_interrupt();
        state.signature_offset = input.position().value_or(4);
        const uint64_t split_number = state.input_split_number;
        const std::string place = signature_place(split_number);
        if (last_signature_is(zr::end_record_sig)) {
            emit_message(format_message("EOCDR found %s...", place.c_str()), 1);
        } else if (last_signature_is(zr::zip64_end_sig)) {
            emit_message(format_message("Zip64 EOCDR found %s...", place.c_str()), 1);
        } else if (last_signature_is(zr::zip64_locator_sig)) {
            emit_message(format_message("Zip64 EOCDL found %s...", place.c_str()), 1);
        } else if (last_signature_is(zr::spanning_marker_sig) && run.entries.entry_list.empty()) {
            report_spanning_marker();
        } else if (last_signature_is(zr::local_header_sig)) {
            salvage_local_entry(scan, place);
            // The input ended inside the entry: nothing later can be read.
            if (scan.last_copy == code_eof)
                return code_ok;
        } else if (last_signature_is(zr::central_header_sig)) {
            if (engine_code code = salvage_central_header(scan, place); code != code_ok)
                return code;
        } else {
            report_unexpected_signature(split_number);
        }
    }
    return code_ok;
}

// Opens the split input_split_number, asking where it is when it cannot be
// opened. skipped is set when the user skips it.
engine_code open_split(salvage_scan &scan, bool &skipped) {
    archive_reader_state &state = reader();
    const uint64_t split_number = state.input_split_number;
    skipped = false;
    std::string path = input_split_path(in_path(), split_number);
    while (!open_scan_input(scan, path)) {
        switch (ask_split_read_path(split_number)) {
        case split_answer::quit:
            emit_warning("could not find split: ", path.c_str());
            return code_abort;
        case split_answer::end_archive:
            emit_message("", 1);
            emit_warning("user ended reading - closing archive", "");
            return code_eof;
        case split_answer::skip:
            emit_message("", 1);
            emit_warning(format_message("skipping disk %lu ...\n", static_cast<unsigned long>(split_number)), "");
            // The split is skipped here as a whole; the entries of the next
            // one are not to be skipped.
            state.skip_split = 0;
            skipped = true;
            return code_ok;
        case split_answer::retry:
            // The prompt may have changed in_path or made this the last split.
            path = input_split_path(in_path(), split_number);
            break;
        }
    }
    return code_ok;
}

engine_code scan_splits(salvage_scan &scan) {
    archive_reader_state &state = reader();
    for (state.input_split_number = 0; state.input_split_number < state.input_split_total;
         ++state.input_split_number) {
        check_interrupt();
        bool skipped = false;
        if (engine_code code = open_split(scan, skipped); code != code_ok)
            return code;
        if (skipped)
            continue;
        engine_code code = scan_split(scan);
        state.input_archive_stream.close();
        if (code != code_ok)
            return code;
        if (scan.last_copy == code_eof)
            return code_ok;
    }
    return code_ok;
}

// Neither the archive nor any split of it could be read: nothing is
// salvaged, and an empty archive must not take the place of an existing
// one at the output path.
[[noreturn]] void fail_for_unreadable_input(const salvage_scan &scan) {
    errno = scan.archive_open_errno;
    engine_fail(code_open, run.settings.archive_name.value_or("").c_str());
}

}  // namespace

engine_code salvage_scan_archive() {
    archive_reader_state &state = reader();
    state.input_split_total = splits_unknown;
    if (names_earlier_split(in_path())) {
        emit_warning("if archive to fix is split archive, need to provide\n"
                     "      path of the last split with .zip extension,\n"
                     "      even if it doesn't exist (zip will ask for splits)",
                     "");
        return code_form;
    }
    salvage_scan scan;
    if (engine_code code = find_split_count(scan); code != code_ok)
        return code;
    // Every split is read again from its start.
    state.input_archive_stream.close();
    emit_message_line("Scanning for entries...", "");
    state.input_split_number = 0;
    if (state.input_split_total == splits_none)
        return code_ok;
    const engine_code code = scan_splits(scan);
    if (!scan.input_opened)
        fail_for_unreadable_input(scan);
    return code;
}
