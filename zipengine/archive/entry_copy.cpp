#include "archive/entry_copy.h"

#include "archive/archive_writer.h"
#include "archive/input_splits.h"
#include "archive/record_output.h"
#include "archive/signature_scan.h"
#include "format/extra_fields.h"
#include "frame/run_frame.h"
#include "frame/run_state.h"
#include "names/name_encoding.h"
#include "util/format_utils.h"
#include "zip_records.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace zr = zip_records;

namespace {

constexpr size_t header_read = zr::local_header_size - 4;

archive_input &input() { return run.reader.input_archive_stream; }

bool unicode_off() { return run.settings.unicode_mismatch == unicode_mismatch_action::no_unicode; }

bool salvaging() { return run.settings.fix_mode == archive_fix::fix_harder; }

constexpr unsigned unix_host = 3;
constexpr uint32_t dos_directory_attribute = 0x10;

// A local header holds no attributes. With none, an entry said to come
// from Unix extracts as mode 000 and an MS-DOS directory as one nobody may
// enter, so such an entry gets what the engine gives a file or directory
// it adds from disk under umask 022.
uint32_t salvaged_attributes(const zip_entry &entry) {
    const bool directory = !entry.stored_name.empty() && entry.stored_name.back() == '/';
    if ((entry.version_made_by >> 8) != unix_host)
        return directory ? dos_directory_attribute : 0;
    const uint32_t mode = directory ? S_IFDIR | 0755 : S_IFREG | 0644;
    return mode << 16 | (directory ? dos_directory_attribute : 0);
}

// How positioning at a local header treats a split that cannot be opened.
enum class open_rule { ask, copying };

// Where a local header is read from: the input stream at its position, or
// straight from the split at the header's offset, one pread for most
// headers, the stream left where it stood (a run of kept entries, which a
// kernel copy moves by offsets, saves the seek and the buffer's refill).
class header_source {
public:
    header_source() = default;
    explicit header_source(uint64_t offset) : offset_(offset) {}

    bool at_offset() const { return offset_.has_value(); }

    // The next size bytes; false when fewer came.
    bool read(void *data, size_t size) {
        if (!offset_)
            return input().read_exact(data, size);
        if (used_ + size > buffer_.size() && !fill(used_ + size - buffer_.size()))
            return false;
        std::memcpy(data, buffer_.data() + used_, size);
        used_ += size;
        return true;
    }
    template <typename block> bool read_block(block &out, size_t size) {
        out.resize(size);
        return size == 0 || read(out.data(), size);
    }
    // The last read failed with an error, not at the end of the split.
    bool failed() const { return offset_ ? failed_ : input().failed(); }

private:
    // Most local headers, name and extra block included, fit in one read.
    static constexpr size_t first_read = 512;

    bool fill(size_t missing) {
        const size_t want = std::max(missing, buffer_.empty() ? first_read : missing);
        const size_t have = buffer_.size();
        buffer_.resize(have + want);
        const ssize_t got = input().is_open() ? pread(fileno(input().stream()), buffer_.data() + have, want,
                                                      static_cast<off_t>(*offset_ + have))
                                              : -1;
        failed_ = got < 0;
        buffer_.resize(have + (got > 0 ? static_cast<size_t>(got) : 0));
        return buffer_.size() >= have + missing;
    }

    std::optional<uint64_t> offset_;
    std::vector<unsigned char> buffer_;
    size_t used_ = 0;
    bool failed_ = false;
};

// Opens the split of the central entry and moves to its local header,
// just after the signature (when the source reads the stream).
engine_code seek_local_header(const zip_entry &central, open_rule rule, header_source &source) {
    archive_reader_state &reader = run.reader;
    // The split open already serves the next entry on it, unless reading
    // it failed.
    if (central.disk_start != reader.input_split_number || input().failed())
        input().close();
    reader.input_split_number = central.disk_start;
    std::string path = input_split_path(run.settings.in_path.value_or(""), central.disk_start);
    while (!input().is_open() && !input().open(path)) {
        if (rule == open_rule::copying && !run.settings.messages_on)
            engine_fail(code_open, path.c_str());
        split_answer answer = ask_split_read_path(central.disk_start);
        if (answer == split_answer::quit)
            return code_abort;
        if (rule == open_rule::copying && answer == split_answer::skip &&
            run.settings.fix_mode != archive_fix::none)
            return code_form;
        if (rule == open_rule::ask && answer != split_answer::retry)
            return code_abort;
        path = input_split_path(run.settings.in_path.value_or(""), central.disk_start);
    }
    if (!source.at_offset() && !input().seek(central.header_offset)) {
        const char *text = std::strerror(errno);
        input().close();
        emit_warning("reading archive fseek: ", text);
        return code_read;
    }
    static const unsigned char signature[4] = {'P', 'K', 3, 4};
    unsigned char bytes[sizeof signature];
    if (!source.read(bytes, sizeof bytes) || std::memcmp(bytes, signature, sizeof bytes) != 0) {
        input().close();
        emit_warning("Did not find entry for ", central.stored_name.c_str());
        return code_form;
    }
    return code_ok;
}

engine_code seek_local_header(const zip_entry &central, open_rule rule) {
    header_source stream;
    return seek_local_header(central, rule, stream);
}

// The 26 bytes after the local header's signature, then its name and
// extra block, into a new local entry; raw, when given, receives the
// whole header as it lies, signature included. On failure the input is
// closed when close_on_failure says so.
engine_code read_local_fields(zip_entry &local, bool close_on_failure, std::vector<unsigned char> *raw,
                              header_source &source) {
    unsigned char header[header_read];
    auto failed = [&](engine_code code) {
        if (close_on_failure)
            input().close();
        return code;
    };
    if (!source.read(header, sizeof header)) {
        emit_warning("reading local entry: ", std::strerror(errno));
        return failed(source.failed() ? code_read : code_eof);
    }
    const auto field = [&](size_t offset) { return header + (offset - 4); };
    namespace lh = zr::local_header;
    local = zip_entry{};
    local.version_needed = zr::get16(field(lh::version_needed));
    local.local_flags = zr::get16(field(lh::flags));
    local.method = zr::get16(field(lh::method));
    local.dos_time = zr::get32(field(lh::dos_time));
    local.crc = zr::get32(field(lh::crc32));
    local.compressed_size = zr::get32(field(lh::compressed_size));
    local.uncompressed_size = zr::get32(field(lh::uncompressed_size));
    const uint16_t name_length = zr::get16(field(lh::name_length));
    const uint16_t extra_length = zr::get16(field(lh::extra_length));
    if (!source.read_block(local.stored_name, name_length) || !source.read_block(local.local_extra, extra_length))
        return failed(source.failed() ? code_read : code_eof);
    local.disk_name = local.stored_name;
    local.disk_name_from_archive = true;
    if (raw != nullptr) {
        static const unsigned char signature[4] = {'P', 'K', 3, 4};
        raw->assign(signature, signature + sizeof signature);
        raw->insert(raw->end(), header, header + sizeof header);
        raw->insert(raw->end(), local.stored_name.begin(), local.stored_name.end());
        raw->insert(raw->end(), local.local_extra.begin(), local.local_extra.end());
    }
    return code_ok;
}

engine_code read_local_fields(zip_entry &local, bool close_on_failure) {
    header_source stream;
    return read_local_fields(local, close_on_failure, nullptr, stream);
}

// Sends the output back to the start of the copy's local header and cuts
// off what the copy wrote, so a dropped entry leaves nothing behind.
void drop_partial_copy() {
    output_state &output = run.output;
    FILE *stream = output.temp_archive_stream.get();
    const uint64_t offset = output.local_header_offset;
    if (stream == nullptr || fflush(stream) != 0 || !output.rewind_to(offset) ||
        ftruncate(fileno(stream), static_cast<off_t>(offset)) != 0)
        engine_fail(code_write, "seek failed on output file");
}

// Split mode 1: the split kept open for the copy's local header is done.
void finish_header_split() {
    if (run.settings.split_mode == splitting::split)
        finish_local_header_split();
}

// The copy's local header goes out; the entry then lies where the writer
// put the header, which may be the start of a new split.
engine_code write_copy_header(zip_entry &central, zip_entry &local) {
    if (putlocal(local, false) != 0)
        return code_temp;
    output_state &output = run.output;
    central.disk_start = output.local_header_split;
    central.header_offset = output.local_header_offset;
    return code_ok;
}

engine_code copy_failed(const zip_entry &central, engine_code code) {
    if (code == code_abort)
        engine_fail(code_abort, "Could not find split");
    emit_warning("aborting: ", central.display_name.c_str());
    return code == code_ok ? code_form : code;
}

// After the copy's local header (local as written): the central header
// must say what the local one says, or readers refuse the entry.
void take_header_name_flags(zip_entry &central, const zip_entry &local) {
    if (local.local_flags & zr::flag_utf8_name) {
        central.flags |= zr::flag_utf8_name;
        central.local_flags |= zr::flag_utf8_name;
        if (!central.utf8_name)
            central.utf8_name = local.utf8_name;
        remove_extra_field(zr::extra_tag::unicode_path, central.central_extra);
    }
}

// After the copy's header: the data from the input's position, and the
// descriptor (from the local entry as written) when the entry keeps one.
engine_code copy_data_after_header(zip_entry &central, const zip_entry &local) {
    engine_code code = copy_entry_data(central.compressed_size);
    if (code == code_abort || code == code_eof || run.reader.skip_split != 0)
        return copy_failed(central, code);
    if (central.flags & zr::flag_data_descriptor)
        if (write_data_descriptor(local) != 0 && code == code_ok)
            code = code_temp;
    finish_header_split();
    return code;
}

}  // namespace

engine_code plan_entry_copy(zip_entry &central, entry_copy_plan &plan, header_reading reading) {
    plan.old_header_offset = central.header_offset;
    header_source source = reading == header_reading::at_offset ? header_source(central.header_offset)
                                                                : header_source();
    if (engine_code code = seek_local_header(central, open_rule::copying, source); code != code_ok)
        return code;
    zip_entry &local = plan.local;
    if (engine_code code = read_local_fields(local, true, &plan.old_header, source); code != code_ok)
        return code;
    run.output.entry_needs_zip64 = apply_zip64_extra(local);
    local.version_made_by = central.version_made_by;
    local.display_name = central.display_name;
    if (!unicode_off()) {
        if (central.flags & zr::flag_utf8_name) {
            local.utf8_name = local.stored_name;
            local.stored_name = utf8_to_local_form(local.stored_name.c_str(),
                                                   run.settings.escape_unicode ? non_ascii::escaped : non_ascii::local)
                                    .value_or(local.stored_name);
        } else {
            read_local_unicode_path(local);
        }
    }
    const char *name = central.stored_name.c_str();
    if (local.version_needed != central.version_needed)
        emit_warning("Local Version Needed To Extract does not match CD: ", name);
    if (local.local_flags != central.flags)
        emit_warning("Local Entry Flag does not match CD: ", name);
    if (!(central.flags & zr::flag_data_descriptor) && local.crc != central.crc)
        emit_warning("Local Entry CRC does not match CD: ", name);
    if (local.stored_name != central.stored_name)
        emit_warning("Local Entry name does not match CD: ", name);

    local.compressed_size = central.compressed_size;
    local.uncompressed_size = central.uncompressed_size;
    // A header written before its data had its Zip64 field filled before
    // the sizes were known; the copy's header states them, so the field
    // would contradict it, or a descriptor in the 32-bit form. putlocal
    // puts in a new one where the copy needs Zip64.
    if (local.local_flags & zr::flag_data_descriptor)
        remove_extra_field(zr::extra_tag::zip64, local.local_extra);
    if (!(central.flags & zr::flag_encrypted)) {
        // The copy's header carries the CRC and sizes: no descriptor follows.
        // An encrypted entry keeps its descriptor, since its encryption
        // header was checked against the time.
        central.flags &= static_cast<uint16_t>(~zr::flag_data_descriptor);
        local.local_flags &= static_cast<uint16_t>(~zr::flag_data_descriptor);
        central.local_flags = local.local_flags;
    }
    local.flags = central.flags;
    local.crc = central.crc;
    // The header takes the UTF-8 name under bit 11 in a UTF-8 locale (and
    // with -UN=UTF8): a Unicode Path field, which names the local form,
    // would then contradict the header's name.
    if (local.utf8_name && (run.settings.force_utf8 || utf8_locale || (local.flags & zr::flag_utf8_name)))
        remove_extra_field(zr::extra_tag::unicode_path, local.local_extra);
    return code_ok;
}

engine_code write_planned_copy(zip_entry &central, entry_copy_plan &plan) {
    zip_entry &local = plan.local;
    if (engine_code code = write_copy_header(central, local); code != code_ok)
        return code;
    take_header_name_flags(central, local);
    return copy_data_after_header(central, local);
}

bool plan_copies_verbatim(zip_entry &central, const entry_copy_plan &plan, bool &zip64, uint64_t bytes_ahead) {
    if (central.flags & zr::flag_data_descriptor)
        return false;
    zip_entry written = plan.local;
    if (local_header_bytes(written, zip64, bytes_ahead) != plan.old_header)
        return false;
    take_header_name_flags(central, written);
    return true;
}

void count_verbatim_copy(zip_entry &central, uint64_t header_length, bool zip64) {
    archive_writer &output = run.output;
    output.count_copied_bytes(header_length, write_kind::local_header);
    central.disk_start = output.local_header_split;
    central.header_offset = output.local_header_offset;
    output.entry_needs_zip64 = zip64;
    output.count_copied_bytes(central.compressed_size, write_kind::data);
}

engine_code write_verbatim_copy(zip_entry &central, const std::vector<unsigned char> &header, bool zip64) {
    archive_writer &output = run.output;
    if (write_archive_bytes(header.data(), header.size(), write_kind::local_header) != header.size())
        return code_temp;
    central.disk_start = output.local_header_split;
    central.header_offset = output.local_header_offset;
    output.entry_needs_zip64 = zip64;
    // No descriptor follows: the central entry stands in for the local one.
    return copy_data_after_header(central, central);
}

namespace {

engine_code copy_existing_entry(zip_entry &central) {
    entry_copy_plan plan;
    if (engine_code code = plan_entry_copy(central, plan); code != code_ok)
        return code;
    return write_planned_copy(central, plan);
}

bool sizes_need_zip64(const zip_entry &entry) {
    return entry.compressed_size > UINT32_MAX || entry.uncompressed_size > UINT32_MAX;
}

// Drops a salvaged entry whose copy was given up.
engine_code drop_salvaged_copy(const zip_entry &central, engine_code code) {
    if (code == code_abort)
        engine_fail(code_abort, "Could not find split");
    emit_warning("aborting: ", central.display_name.c_str());
    run.reader.skip_split = 0;
    drop_partial_copy();
    return code == code_ok ? code_form : code;
}

engine_code salvage_local_entry(zip_entry &central) {
    zip_entry local;
    if (engine_code code = read_local_fields(local, false); code != code_ok)
        return code;
    const unsigned host = local.version_needed >> 8;
    const unsigned version = local.version_needed & 0xFF;
    const char *refusal = nullptr;
    if (host > 40)
        refusal = format_message("Illegal host system mapping in local header:  %u", host);
    else if (version > 100)
        refusal = format_message("Illegal PK version mapping in local header:  %u", version);
    else if (local.method > 200)
        refusal = format_message("Unrecognized compression method in local header:  %u", local.method);
    // No file is named by nothing or with a NUL, and readers stop at a
    // field that runs past its block: bytes that look so are no local
    // header, only a program's code or data that holds its signature.
    else if (local.stored_name.empty())
        refusal = "Illegal empty file name in local header";
    else if (local.stored_name.find('\0') != std::string::npos)
        refusal = "Illegal NUL byte in file name in local header";
    else if (const std::optional<uint16_t> size = overrunning_extra_field(local.local_extra))
        refusal = format_message("Illegal extra field length in local header:  %u", *size);
    if (refusal != nullptr) {
        emit_warning(refusal, "");
        emit_warning("Skipping:  ", central.stored_name.c_str());
        return code_form;
    }
    run.output.entry_needs_zip64 = apply_zip64_extra(local);
    const descriptor_expectation expected{run.output.entry_needs_zip64 != 0, local.method == 0,
                                          (local.local_flags & zr::flag_encrypted) != 0};

    // The central header may never be found: the copy keeps the UTF-8
    // marking of the name as this header gives it (a Unicode Path field
    // stays in its extra field).
    if (!unicode_off() && (local.local_flags & zr::flag_utf8_name))
        local.utf8_name = local.stored_name;
    central.flags = local.local_flags;
    central.compressed_size = local.compressed_size;
    central.uncompressed_size = local.uncompressed_size;
    local.flags = central.flags;
    central.display_name = local.stored_name;
    local.display_name = central.display_name;
    emit_message(format_message(" copying: %s ", central.display_name.c_str()), 0);
    central.crc = local.crc;
    if (engine_code code = write_copy_header(central, local); code != code_ok)
        return code;

    const bool descriptor = local.local_flags & zr::flag_data_descriptor;
    const uint64_t first_split = run.reader.input_split_number;
    engine_code code = descriptor ? copy_entry_data_to_descriptor(expected) : copy_entry_data(local.compressed_size);
    if (code == code_abort || code == code_eof || run.reader.skip_split != 0)
        return drop_salvaged_copy(central, code);
    if (central.flags & zr::flag_data_descriptor) {
        archive_reader_state &reader = run.reader;
        if (!reader.descriptor_found) {
            emit_warning("no end of stream entry found: ", central.display_name.c_str());
            emit_warning("rewinding and scanning for later entries", "");
            drop_partial_copy();
            // The search read on to the end of the input: the splits after
            // the entry's first are scanned all the same.
            if (reader.input_split_number != first_split) {
                input().close();
                reader.input_split_number = first_split;
            }
            return code_form;
        }
        local.crc = reader.found_descriptor_crc;
        local.compressed_size = reader.found_descriptor_compressed;
        local.uncompressed_size = reader.found_descriptor_uncompressed;
        // The new descriptor's sizes take 8 bytes when the header as written
        // has a Zip64 field, which readers hold them to, or when they must.
        run.output.entry_needs_zip64 =
            find_extra_field(zr::extra_tag::zip64, local.local_extra).has_value() || sizes_need_zip64(local);
        if (write_data_descriptor(local) != 0 && code == code_ok)
            code = code_temp;
    }
    finish_header_split();

    const uint64_t data_bytes = run.output.entry_data_bytes;
    central.version_needed = local.version_needed;
    central.method = local.method;
    central.dos_time = local.dos_time;
    central.crc = local.crc;
    central.local_flags = local.local_flags;
    central.flags = local.local_flags;
    central.compressed_size = local.compressed_size;
    central.uncompressed_size = local.uncompressed_size;
    central.local_extra = local.local_extra;
    central.central_extra = local.local_extra;
    // The central header writer puts in the Zip64 field its values need.
    remove_extra_field(zr::extra_tag::zip64, central.central_extra);
    central.disk_name = std::move(local.disk_name);
    central.disk_name_from_archive = local.disk_name_from_archive;
    central.stored_name = std::move(local.stored_name);
    central.utf8_name = std::move(local.utf8_name);
    central.comment.clear();
    central.internal_attributes = 0;
    // A local header names no system of origin. MS-DOS (0) would make unzip
    // read a UTF-8 name as code page 437 whatever bit 11 says, so a name so
    // marked is said to come from Unix (3), where this copy is made.
    if (central.flags & zr::flag_utf8_name)
        central.version_made_by = static_cast<uint16_t>(unix_host << 8 | (central.version_made_by & 0xFFU));
    central.external_attributes = salvaged_attributes(central);
    central.external_name = central.stored_name;
    emit_message(format_message(" (%s bytes)", format_offset_unsigned(central.compressed_size).c_str()), 1);
    if (code == code_read) {
        emit_warning("entry truncated: ", central.display_name.c_str());
        emit_warning(format_message("expected compressed/stored size %s, actual %s",
                                    format_offset_unsigned(local.compressed_size).c_str(),
                                    format_offset_unsigned(data_bytes).c_str()),
                     "");
        // A reader that goes by local headers would take the part copied
        // for a broken entry, and a later -FF would copy it again.
        drop_partial_copy();
    }
    return code;
}

}  // namespace

engine_code read_local_header(zip_entry &local, const zip_entry &central) {
    if (engine_code code = seek_local_header(central, open_rule::ask); code != code_ok)
        return code;
    if (engine_code code = read_local_fields(local, true); code != code_ok)
        return code;
    if (!unicode_off())
        read_local_unicode_path(local);
    run.output.entry_needs_zip64 = apply_zip64_extra(local);
    const char *name = central.stored_name.c_str();
    if (local.version_needed != central.version_needed)
        emit_warning(format_message("Local Version Needed (%u) does not match CD (%u): ", local.version_needed,
                                    central.version_needed),
                     name);
    if (local.local_flags != central.flags)
        emit_warning("Local Entry Flag does not match CD: ", name);
    if (!(central.flags & zr::flag_data_descriptor) && local.crc != central.crc)
        emit_warning("Local Entry CRC does not match CD: ", name);
    local.compressed_size = central.compressed_size;
    local.uncompressed_size = central.uncompressed_size;
    return code_ok;
}

engine_code zipcopy(zip_entry &entry) {
    return salvaging() ? salvage_local_entry(entry) : copy_existing_entry(entry);
}
