/*
 * Reads the central directory of the archive being read into the run's entry list, starting at the
 * split and offset that the directory location gives and going on into later splits while the
 * headers continue. read_central_directory scans for signatures and hands each central header
 * signature to read_central_header. That function decodes the fixed fields, names, extra field and
 * comment, applies the Zip64 values and the offset adjustment, keeps the preamble length and
 * builds the entry's names. An end or Zip64 end signature stops the read. Any other signature is
 * skipped with -F and ends the read with code_form without it.
 */
#include "archive/central_directory.h"

#include "archive/entry_list.h"
#include "archive/input_splits.h"
#include "archive/record_output.h"
#include "archive/signature_scan.h"
#include "format/extra_fields.h"
#include "frame/run_frame.h"
#include "frame/run_state.h"
#include "names/name_encoding.h"
#include "names/stored_name.h"
#include "util/format_utils.h"
#include "zip_records.h"

#include <cerrno>
#include <cstring>

namespace zr = zip_records;

namespace {

// The scan has already consumed the 4 signature bytes, so only the rest of the fixed header is
// read; field() subtracts those 4 from the record offsets.
constexpr size_t header_read = zr::central_header_size - 4;

bool fixing() { return run.settings.fix_mode == archive_fix::fix; }

bool unicode_off() { return run.settings.unicode_mismatch == unicode_mismatch_action::no_unicode; }

non_ascii shown_as() { return run.settings.escape_unicode ? non_ascii::escaped : non_ascii::local; }

archive_input &input() { return run.reader.input_archive_stream; }

// How reading one header ended.
enum class header_result { entry, skipped, failed };

// A header or its names cut short: without -F the read ends (code_read on a
// stream error, else code_eof); with -F the entry is skipped.
header_result short_read(const char *fix_text, engine_code &code) {
    // The system text is taken once, for both the plain warning and the -F warning.
    const char *text = std::strerror(errno);
    emit_warning("reading central directory: ", text);
    if (!fixing()) {
        // code_read when the stream reports an error, code_eof when the input simply ran out.
        code = input().failed() ? code_read : code_eof;
        return header_result::failed;
    }
    // A null fix_text gives the generic damage message; otherwise the caller's text is followed by
    // the system text.
    if (fix_text == nullptr)
        emit_warning("bad archive - error reading central directory", "");
    else
        emit_warning(fix_text, text);
    emit_warning("skipping this entry...", "");
    return header_result::skipped;
}

// The entry is damaged beyond reading: the read ends without -F, and with
// -F the entry is skipped.
header_result damaged(engine_code &code) {
    if (!fixing()) {
        code = code_form;
        return header_result::failed;
    }
    emit_warning("skipping this entry...", "");
    return header_result::skipped;
}

// Takes the 64-bit values of the central Zip64 field for the fields that
// read 0xFFFFFFFF (0xFFFF for the split), in the field's order. False when
// the field is too short for them.
bool apply_central_zip64(zip_entry &entry) {
    // Without a Zip64 field there is nothing to take and the entry is fine as read.
    std::optional<size_t> at = find_extra_field(zr::extra_tag::zip64, entry.central_extra);
    if (!at)
        return true;
    run.output.entry_needs_zip64 = true;
    const std::vector<unsigned char> &block = entry.central_extra;
    const size_t data_size = zr::get16(block.data() + *at + 2);
    size_t position = *at + zr::extra_field_header_size;
    // The end is clamped to the extra block, so a field whose stated size runs past the block is
    // never read beyond it.
    const size_t end = std::min(block.size(), position + data_size);
    // Only fields that hold the marker consume bytes, in the order they appear. For example, if
    // the uncompressed size and the offset are both 0xFFFFFFFF, the first 8 data bytes are the
    // uncompressed size and the next 8 are the offset.
    auto take = [&](uint64_t &value, size_t width, uint64_t marker) {
        if (value != marker)
            return true;
        if (end - position < width)
            return false;
        value = width == 8 ? zr::get64(block.data() + position) : zr::get32(block.data() + position);
        position += width;
        return true;
    };
    if (!(take(entry.uncompressed_size, 8, zr::zip64_marker32) && take(entry.compressed_size, 8, zr::zip64_marker32) &&
          take(entry.header_offset, 8, zr::zip64_marker32) && take(entry.disk_start, 4, zr::zip64_marker16)))
        return false;
    // Its values now live in the entry. The central header writer adds the
    // field again for the values that need it; a field left behind would
    // describe values its header no longer marks.
    const auto field_start = entry.central_extra.begin() + static_cast<std::ptrdiff_t>(*at);
    // Removes the field's 4-byte header together with its data, up to the clamped end.
    entry.central_extra.erase(field_start, entry.central_extra.begin() + static_cast<std::ptrdiff_t>(end));
    return true;
}

// The names an entry is known by, from its stored name and UTF-8 name.
void make_entry_names(zip_entry &entry) {
    // The external and disk names come from the stored name, which may already be the local form
    // of a UTF-8 name.
    entry.external_name = internal_to_external_name(entry.stored_name.c_str());
    entry.disk_name = entry.external_name;
    entry.disk_name_from_archive = true;
    entry.display_name = local_to_display_string(entry.stored_name.c_str());
    if (unicode_off() || !entry.utf8_name)
        return;
    // A UTF-8 name that cannot be converted leaves the stored name as the Unicode name.
    entry.unicode_name = utf8_to_local_form(entry.utf8_name->c_str(), shown_as()).value_or(entry.stored_name);
    std::optional<std::string> escaped;
    if (run.settings.escape_unicode)
        escaped = utf8_to_escaped_form(entry.utf8_name->c_str());
    // With escape_unicode, the escaped form is shown when it could be made; otherwise the local
    // form is shown.
    entry.unicode_display_name = escaped ? *escaped : *entry.unicode_name;
}

// Reads one central header after its signature and appends its entry.
header_result read_central_header(const directory_location &where, bool &preamble_seen, engine_code &code) {
    unsigned char header[header_read];
    if (!input().read_exact(header, sizeof header))
        return short_read(nullptr, code);
    // Maps a record offset, counted from the signature, to its place in header.
    const auto field = [&](size_t offset) { return header + (offset - 4); };
    namespace ch = zr::central_header;
    zip_entry entry;
    entry.version_made_by = zr::get16(field(ch::version_made_by));
    entry.version_needed = zr::get16(field(ch::version_needed));
    entry.flags = zr::get16(field(ch::flags));
    entry.method = zr::get16(field(ch::method));
    entry.dos_time = zr::get32(field(ch::dos_time));
    entry.crc = zr::get32(field(ch::crc32));
    entry.compressed_size = zr::get32(field(ch::compressed_size));
    entry.uncompressed_size = zr::get32(field(ch::uncompressed_size));
    const uint16_t name_length = zr::get16(field(ch::name_length));
    const uint16_t extra_length = zr::get16(field(ch::extra_length));
    const uint16_t comment_length = zr::get16(field(ch::comment_length));
    entry.disk_start = zr::get16(field(ch::disk_number_start));
    entry.internal_attributes = zr::get16(field(ch::internal_attributes));
    entry.external_attributes = zr::get32(field(ch::external_attributes));
    entry.header_offset = zr::get32(field(ch::local_header_offset));
    // A zero upper byte of version_made_by marks the entry as made on host system 0.
    entry.dos_flag = (entry.version_made_by >> 8) == 0;

    if (name_length == 0) {
        // The entry number is one more than the entries read so far, so it counts from 1.
        emit_warning("zero-length name for entry #",
                     format_offset_unsigned(run.entries.entry_count() + 1).c_str());
        return damaged(code);
    }
    // Name, extra field and comment follow the fixed header in this order. A short read of any of
    // them skips the entry or ends the read.
    if (!input().read_block(entry.stored_name, name_length) ||
        !input().read_block(entry.central_extra, extra_length) ||
        !input().read_block(entry.comment, comment_length))
        return short_read("error reading entry:  ", code);

    if (!unicode_off()) {
        // A flagged name is kept as utf8_name and replaced by its local form. If it cannot be
        // converted, the stored UTF-8 bytes stay and only a warning is given.
        if (entry.flags & zr::flag_utf8_name) {
            entry.utf8_name = entry.stored_name;
            if (std::optional<std::string> local = utf8_to_local_form(entry.stored_name.c_str(), shown_as()))
                entry.stored_name = *local;
            else
                emit_warning("illegal UTF-8 name: ", entry.utf8_name->c_str());
        } else {
            read_central_unicode_path(entry);
        }
    }
    // Reset for each header, so the flag reflects only this entry's Zip64 field.
    run.output.entry_needs_zip64 = false;
    if (!apply_central_zip64(entry)) {
        emit_warning("Zip64 extra field too short for entry: ", entry.stored_name.c_str());
        return damaged(code);
    }
    // Applies the adjustment measured by locate_directory for -A or -F. For example, with an
    // adjustment of 512, a recorded offset of 0 becomes 512.
    if (where.adjust_entries)
        entry.header_offset += static_cast<uint64_t>(where.adjustment);
    archive_reader_state &reader = run.reader;
    // The preamble length becomes the smallest local header offset on split 0. preamble_seen lets
    // the first such entry set it even though it was reset to 0. For example, offsets 100 then 40
    // leave 40.
    if (entry.disk_start == 0 && (!preamble_seen || entry.header_offset < reader.preamble_length)) {
        reader.preamble_length = entry.header_offset;
        preamble_seen = true;
    }
    make_entry_names(entry);
    if (run.settings.verbosity > 0 && run.settings.fix_mode == archive_fix::none)
        warn_unusual_entry(entry);
    run.entries.entry_list.push_back(std::move(entry));
    return header_result::entry;
}

std::string split_name(uint64_t split) { return input_split_path(run.settings.in_path.value_or(""), split); }

// Opens split n of the directory; skipped when the prompt said so.
engine_code open_directory_split(uint64_t split, bool &skipped) {
    skipped = false;
    std::string name = split_name(split);
    // Retry and end_archive both try again. The name is rebuilt after each answer.
    while (!input().open(name)) {
        switch (ask_split_read_path(split)) {
        case split_answer::quit:
            emit_warning("could not find split: ", name.c_str());
            return code_abort;
        case split_answer::skip:
            emit_warning(format_message("skipping disk %llu ...\n", static_cast<unsigned long long>(split)), "");
            // A skipped split is reported with code_ok; the caller moves on to the next one.
            skipped = true;
            return code_ok;
        case split_answer::retry:
        case split_answer::end_archive:
            break;
        }
        name = split_name(split);
    }
    return code_ok;
}

}  // namespace

engine_code read_central_directory(const directory_location &where) {
    archive_reader_state &reader = run.reader;
    reader.central_dir_offset = where.offset;
    reader.preamble_length = 0;
    // A stream open on a different split is closed so that the loop opens where.split.
    if (where.split != reader.input_split_number)
        input().close();
    reader.input_split_number = where.split;
    bool first_split = true;
    bool preamble_seen = false;
    for (uint64_t split = where.split; split < reader.input_split_total; ++split) {
        reader.input_split_number = split;
        if (!input().is_open()) {
            bool skipped = false;
            if (engine_code code = open_directory_split(split, skipped); code != code_ok)
                return code;
            // A skipped split still clears first_split, so the next split is read from its start
            // rather than sought to where.offset.
            if (skipped) {
                first_split = false;
                continue;
            }
        }
        // Only the directory's first split is positioned at the directory offset; later splits are
        // scanned from their start.
        if (first_split && !input().seek(where.offset)) {
            input().close();
            emit_warning("unable to seek in input file (zf-06):  ", split_name(split).c_str());
            return code_read;
        }
        first_split = false;
        // runs_on records whether the last signature seen in this split was a central header. Only
        // then can the directory continue in the next split.
        bool runs_on = false;
        while (scan_to_next_signature(input())) {
            check_interrupt();
            runs_on = false;
            const std::optional<uint64_t> at = input().position();
            reader.signature_offset = at.value_or(0);
            // signature_offset lies just after the signature; the message shows where the
            // signature itself starts.
            const std::string position = format_offset_unsigned(reader.signature_offset - 4);
            if (last_signature_is(zr::central_header_sig)) {
                if (run.settings.verbosity > 0 && fixing() && run.frame.message_stream != nullptr)
                    fprintf(run.frame.message_stream, "central directory header signature on disk %llu at %s\n",
                            static_cast<unsigned long long>(split), position.c_str());
                engine_code code = code_ok;
                // A skipped entry still counts as a header, so the directory may run on into the
                // next split.
                if (read_central_header(where, preamble_seen, code) == header_result::failed) {
                    input().close();
                    return code;
                }
                runs_on = true;
                continue;
            }
            if (last_signature_is(zr::end_record_sig) || last_signature_is(zr::zip64_end_sig))
                break;
            const unsigned char *sig = reader.signature_bytes.data();
            // With -F an unknown signature is passed over and the scan goes on.
            if (fixing()) {
                emit_warning(format_message("bad archive - unexpected signature %02x %02x %02x %02x on disk %llu at %s\n",
                                            sig[0], sig[1], sig[2], sig[3], static_cast<unsigned long long>(split),
                                            position.c_str()),
                             "");
                emit_warning("skipping this signature...", "");
                continue;
            }
            emit_warning(format_message("unexpected signature on disk %llu at %s\n",
                                        static_cast<unsigned long long>(split), position.c_str()),
                         "");
            emit_warning("archive not in correct format: ", split_name(split).c_str());
            emit_warning("(try -F to attempt recovery)", "");
            input().close();
            return code_form;
        }
        // Each split is closed when its scan ends. The loop stops when the directory did not end
        // on a header; a split with no signatures ends it too.
        input().close();
        if (!runs_on)
            break;
    }
    return code_ok;
}
