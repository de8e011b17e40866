#include "archive/directory_location.h"

#include "archive/input_splits.h"
#include "archive/signature_scan.h"
#include "frame/run_frame.h"
#include "frame/run_state.h"
#include "util/format_utils.h"
#include "zip_records.h"

#include <cerrno>
#include <cstring>
#include <strings.h>

namespace zr = zip_records;

namespace {

// The end record is searched for in this many bytes at the end of the file.
constexpr uint64_t end_search_span = 131072;
// From just after the end record's signature back to the locator's and to
// a little before where a Zip64 end record would start.
constexpr uint64_t back_to_locator = 24;
constexpr uint64_t back_to_zip64_search = 104;
// Bytes after the end record's signature that the reader uses.
constexpr size_t end_record_read = zr::end_record_size - 4;
constexpr size_t locator_read = zr::zip64_locator_size - 4;
constexpr size_t zip64_end_read = 52;
constexpr uint16_t newest_version_needed = 46;

bool fixing() { return run.settings.fix_mode == archive_fix::fix; }

const char *input_path() { return run.settings.in_path ? run.settings.in_path->c_str() : ""; }

const char *system_text() { return std::strerror(errno); }

archive_input &input() { return run.reader.input_archive_stream; }

// The seek failure of the offset steps: its own text with -F, else the
// generic one; the read ends with code_form.
engine_code seek_failed(const char *fix_text) {
    const char *text = system_text();
    input().close();
    if (fixing()) {
        emit_warning(fix_text, text);
        emit_warning("(try -FF)", "");
    } else {
        emit_warning("reading archive fseek: ", text);
    }
    return code_form;
}

// Seeks to position - back, which must not lie before the file's start.
bool seek_back(uint64_t position, uint64_t back) {
    if (position < back) {
        errno = EINVAL;
        return false;
    }
    return input().seek(position - back);
}

engine_code seek_failed_plain() {
    emit_warning("reading archive fseek: ", system_text());
    input().close();
    return code_form;
}

engine_code read_failed() {
    emit_warning("reading archive: ", system_text());
    input().close();
    return code_read;
}

// The 16 bytes of the locator after its signature, then the end record's
// signature, which must follow it.
engine_code read_locator(unsigned char locator[locator_read]) {
    if (!input().read_exact(locator, locator_read))
        return read_failed();
    static const unsigned char end_signature[4] = {'P', 'K', 5, 6};
    if (!stream_at_signature(input(), end_signature)) {
        input().close();
        emit_warning("unable to read EOCD after seek: ", input_path());
        return code_read;
    }
    return code_ok;
}

// A locator signature at 24 bytes before the position after the end
// record's signature; an end record closer to the file's start has none.
bool at_locator(uint64_t after_end_signature, bool &seek_ok) {
    seek_ok = true;
    if (after_end_signature < back_to_locator)
        return false;
    if (!input().seek(after_end_signature - back_to_locator)) {
        seek_ok = false;
        return false;
    }
    static const unsigned char locator_signature[4] = {'P', 'K', 6, 7};
    return stream_at_signature(input(), locator_signature);
}

// The first signature from 104 bytes before the end record's is the Zip64
// end record's: its position, or nothing.
std::optional<uint64_t> zip64_end_near() {
    if (!scan_to_next_signature(input()) || !sig_is_zip64_end_record())
        return std::nullopt;
    std::optional<uint64_t> after = input().position();
    if (!after || *after < 4)
        return std::nullopt;
    return *after - 4;
}

engine_code report_adjustment(int64_t adjustment) {
    if (run.settings.messages_on) {
        if (adjustment != 0)
            emit_message_line(format_message("Zip entry offsets appear off by %s bytes - correcting...",
                                             format_offset(adjustment).c_str()),
                              "");
        else
            emit_message_line("Zip entry offsets do not need adjusting", "");
    }
    return code_ok;
}

// Measures the adjustment R of data in front of the archive (-A, or -F on
// a one-split archive).
engine_code measure_adjustment(const end_record_values &end, int64_t &adjustment) {
    adjustment = 0;
    const uint64_t after = end.after_signature;
    if (end.directory_size == zr::zip64_marker32 || end.directory_offset == zr::zip64_marker32) {
        bool seek_ok = true;
        if (!at_locator(after, seek_ok))
            return seek_ok ? report_adjustment(0) : seek_failed("could not seek back to Zip64 EOCDL: ");
        unsigned char locator[locator_read];
        if (engine_code code = read_locator(locator); code != code_ok)
            return code;
        if (zr::get32(locator + 12) != 1) {
            emit_warning("Adjusting split archives not supported:  ", input_path());
            emit_warning("(try -FF)", "");
            input().close();
            return code_form;
        }
        const uint64_t recorded = zr::get64(locator + 4);
        static const unsigned char zip64_signature[4] = {'P', 'K', 6, 6};
        if (!input().seek(recorded))
            return seek_failed_plain();
        if (stream_at_signature(input(), zip64_signature))
            return report_adjustment(adjustment);
        if (!seek_back(after, back_to_zip64_search))
            return seek_failed("could not seek back to Zip64 EOCDR: ");
        std::optional<uint64_t> real = zip64_end_near();
        if (!real) {
            emit_warning("Could not determine offset of entries", "");
            emit_warning("(try -FF)", "");
            input().close();
            return code_form;
        }
        adjustment = static_cast<int64_t>(*real - recorded);
    } else {
        // 76 bytes before where the directory would start if the end
        // record followed it directly: room for the Zip64 records. An
        // archive too small for that is searched from its start.
        const uint64_t back = uint64_t{end.directory_size} + 80;
        if (!input().seek(after > back ? after - back : 0))
            return seek_failed("could not seek back to start of central directory: ");
        bool found = false;
        while (scan_to_next_signature(input()))
            if (last_signature_is(zr::central_header_sig)) {
                found = true;
                break;
            }
        std::optional<uint64_t> at = found ? input().position() : std::nullopt;
        if (!at || *at < 4) {
            emit_warning("central dir not where expected - could not adjust offsets", "");
            emit_warning("(try -FF)", "");
            input().close();
            return code_form;
        }
        adjustment = static_cast<int64_t>(*at - 4 - end.directory_offset);
    }
    return report_adjustment(adjustment);
}

// Some Zip64 writers mark the end record's split numbers too: the locator's
// count stands for them, so that a one-split archive is not taken for one
// of 65536 splits before the Zip64 records are read.
void split_count_from_locator(uint64_t after_end_signature) {
    bool seek_ok = true;
    unsigned char locator[locator_read];
    if (!at_locator(after_end_signature, seek_ok) || !input().read_exact(locator, locator_read))
        return;
    const uint64_t total = zr::get32(locator + 12);
    if (total == 0)
        return;
    run.reader.input_split_total = total;
    run.reader.input_split_number = total - 1;
}
// Whether the end record whose signature ends at `after` is the archive's
// own: its comment reaches exactly the end of the file and its directory
// lies before it (values of the Zip64 records, and a directory on another
// split, are not known here and pass).
bool end_record_fits(uint64_t after, uint64_t file_size) {
    unsigned char record[end_record_read];
    if (!input().seek(after) || !input().read_exact(record, sizeof record))
        return false;
    if (after + end_record_read + zr::get16(record + 16) != file_size)
        return false;
    const uint32_t size = zr::get32(record + 8);
    const uint32_t offset = zr::get32(record + 12);
    if (size == zr::zip64_marker32 || offset == zr::zip64_marker32 || zr::get16(record) != zr::get16(record + 2))
        return true;
    return uint64_t{offset} + size <= after - 4;
}

// The end record to read among the signatures found (positions just after
// them). A comment may hold the signature too: the last record that fits
// the file is the archive's; when none fits, the last one with its whole
// record after it.
std::optional<uint64_t> choose_end_record(const std::vector<uint64_t> &found, uint64_t file_size) {
    std::optional<uint64_t> last_whole;
    for (auto at = found.rbegin(); at != found.rend(); ++at) {
        if (*at < 4 || file_size < *at || file_size - *at < end_record_read)
            continue;
        if (end_record_fits(*at, file_size))
            return *at;
        if (!last_whole)
            last_whole = *at;
    }
    return last_whole;
}

}  // namespace

engine_code read_end_record(end_record_values &end) {
    archive_input &in = input();
    if (!in.open(input_path())) {
        emit_warning("could not open input archive", input_path());
        return code_open;
    }
    if (!in.seek_from_end(end_search_span) && !in.seek(0)) {
        in.close();
        emit_warning("unable to seek in input file (zf-04):  ", input_path());
        return code_read;
    }
    std::vector<uint64_t> found;
    while (scan_to_next_signature(in))
        if (last_signature_is(zr::end_record_sig))
            found.push_back(in.position().value_or(0));
    std::optional<uint64_t> file_size;
    if (in.seek_from_end(0))
        file_size = in.position();
    const std::optional<uint64_t> last = file_size ? choose_end_record(found, *file_size) : std::nullopt;
    if (!last) {
        in.close();
        if (fixing()) {
            emit_warning("bad archive - missing end signature", "");
            emit_warning("(If downloaded, was binary mode used?  If not, the", "");
            emit_warning(" archive may be scrambled and not recoverable)", "");
            emit_warning("Can't use -F to fix (try -FF)", "");
        } else {
            emit_warning("missing end signature--probably not a zip file (did you", "");
            emit_warning("remember to use binary mode when you transferred it?)", "");
            emit_warning("(if you are trying to read a damaged archive try -F)", "");
        }
        return code_form;
    }
    unsigned char record[end_record_read];
    if (!in.seek(*last)) {
        in.close();
        emit_warning("unable to seek in input file (zf-05):  ", input_path());
        return code_read;
    }
    if (!in.read_exact(record, sizeof record))
        return in.failed() ? code_read : code_eof;
    end.after_signature = *last;
    end.this_split = zr::get16(record);
    end.directory_split = zr::get16(record + 2);
    end.total_entries = zr::get16(record + 6);
    end.directory_size = zr::get32(record + 8);
    end.directory_offset = zr::get32(record + 12);
    const uint16_t comment_length = zr::get16(record + 16);
    run.reader.input_split_number = end.this_split;
    run.reader.input_split_total = uint64_t{end.this_split} + 1;
    if (comment_length > 0 && !in.read_block(run.reader.archive_comment, comment_length)) {
        run.reader.archive_comment.clear();
        return in.failed() ? code_read : code_eof;
    }
    if (end.this_split == zr::zip64_marker16)
        split_count_from_locator(end.after_signature);
    return code_ok;
}

engine_code locate_directory(const end_record_values &end, directory_location &where) {
    const engine_settings &settings = run.settings;
    archive_reader_state &reader = run.reader;
    const std::string in_path = input_path();
    const bool same_output = settings.in_path == settings.out_path;
    if (reader.input_split_total > 1) {
        if (settings.adjust_sfx) {
            emit_warning("Adjusting split archives not yet supported", "");
            return code_form;
        }
        if (in_path.size() < 4 || strcasecmp(in_path.c_str() + in_path.size() - 4, ".zip") != 0) {
            input().close();
            emit_warning("archive name must end in .zip for splits", "");
            return code_parms;
        }
    }
    if ((reader.input_split_total > 1 || settings.split_mode != splitting::none) &&
        settings.show_files_mode == show_files::none && same_output) {
        input().close();
        emit_warning("cannot update a split archive (use --out option)", "");
        return code_parms;
    }
    if (fixing() && same_output) {
        input().close();
        emit_warning("must use --out when fixing an archive", "");
        return code_parms;
    }
    int64_t adjustment = 0;
    where.adjust_entries = (fixing() && reader.input_split_total == 1) || settings.adjust_sfx;
    if (where.adjust_entries)
        if (engine_code code = measure_adjustment(end, adjustment); code != code_ok)
            return code;

    bool seek_ok = true;
    if (!at_locator(end.after_signature, seek_ok)) {
        if (!seek_ok)
            return seek_failed("bad archive - could not seek back to Zip64 EOCDL: ");
        where.split = end.directory_split;
        where.total_entries = end.total_entries;
        where.offset = end.directory_offset + static_cast<uint64_t>(adjustment);
        where.adjustment = adjustment;
        return code_ok;
    }
    unsigned char locator[locator_read];
    if (engine_code code = read_locator(locator); code != code_ok)
        return code;
    const uint64_t zip64_split = zr::get32(locator);
    const uint64_t zip64_offset = zr::get64(locator + 4);
    const uint64_t total_splits = zr::get32(locator + 12);
    if (total_splits == 0) {
        // No split could hold the records the locator points to.
        input().close();
        emit_warning("bad Zip64 end of central directory locator: ", in_path.c_str());
        return code_form;
    }
    reader.input_split_total = total_splits;
    reader.input_split_number = total_splits - 1;
    if (zip64_split != reader.input_split_number) {
        input().close();
        std::string path = input_split_path(in_path, zip64_split);
        while (!input().open(path)) {
            if (ask_split_read_path(zip64_split) != split_answer::retry)
                return code_abort;
            path = input_split_path(input_path(), zip64_split);
        }
        reader.input_split_number = zip64_split;
    }
    static const unsigned char zip64_signature[4] = {'P', 'K', 6, 6};
    if (!input().seek(zip64_offset + static_cast<uint64_t>(adjustment)))
        return seek_failed_plain();
    if (!stream_at_signature(input(), zip64_signature)) {
        if (!seek_back(end.after_signature, back_to_zip64_search))
            return seek_failed("bad archive - could not seek back to Zip64 EOCDR: ");
        std::optional<uint64_t> real = zip64_end_near();
        if (!real) {
            input().close();
            if (fixing()) {
                emit_warning("bad archive - Zip64 EOCDR not found in split:  ", in_path.c_str());
                emit_warning("(try -FF)", "");
            } else {
                emit_warning("Zip64 End Of Central Directory Record not found:  ", in_path.c_str());
            }
            return code_form;
        }
        adjustment = static_cast<int64_t>(*real - (zip64_offset + static_cast<uint64_t>(adjustment)));
        emit_warning("Zip64 EOCDR not found where expected - compensating", "");
        emit_warning("(try -A to adjust offsets)", "");
    }
    unsigned char record[zip64_end_read];
    if (!input().read_exact(record, sizeof record)) {
        input().close();
        if (fixing()) {
            emit_warning("bad archive - Zip64 EOCDR bad or truncated", "");
            emit_warning("(try -FF)", "");
        } else {
            emit_warning("Zip64 EOCD Record bad or truncated", "");
        }
        return code_form;
    }
    const uint16_t version_needed = zr::get16(record + (zr::zip64_end::version_needed - 4));
    if (version_needed > newest_version_needed) {
        emit_warning(format_message("This archive requires version %u.%u", version_needed / 10u,
                                    version_needed % 10u),
                     "");
        emit_warning("Zip currently only supports up to version 4.6 archives", "");
        emit_warning("(up to 4.5 if bzip2 is not compiled in)", "");
        if (!fixing()) {
            emit_warning("Try -F to attempt to read anyway", "");
            input().close();
            return code_form;
        }
        emit_warning("If -F fails try -FF to try to salvage something", "");
    }
    where.split = zr::get32(record + (zr::zip64_end::directory_split - 4));
    where.total_entries = zr::get64(record + (zr::zip64_end::entries_total - 4));
    where.offset = zr::get64(record + (zr::zip64_end::directory_offset - 4)) + static_cast<uint64_t>(adjustment);
    where.adjustment = adjustment;
    return code_ok;
}
