#include "compress/entry_compression.h"

#include "archive/archive_writer.h"
#include "archive/record_output.h"
#include "compress/encrypting_writer.h"
#include "compress/input_block.h"
#include "format/extra_fields.h"
#include "format/extra_fields_unix.h"
#include "frame/run_frame.h"
#include "frame/run_state.h"
#include "platform/data_checks.h"
#include "platform/unix_file.h"
#include "selection/own_files.h"
#include "util/format_utils.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <string>
#include <unistd.h>
#include <zlib.h>

namespace {

constexpr uint16_t flag_encrypted = 0x0001;
constexpr uint16_t flag_level_max = 0x0002;
constexpr uint16_t flag_level_fast = 0x0004;
constexpr uint16_t flag_descriptor = 0x0008;
constexpr uint16_t internal_unknown = 0xFFFF;
constexpr size_t stored_block_size = 16384;
constexpr size_t link_target_limit = 16384;

// An input descriptor closed when the entry is done with it.
class input_descriptor {
public:
    explicit input_descriptor(int fd) : fd_(fd) {}
    ~input_descriptor() { close_now(); }
    input_descriptor(const input_descriptor &) = delete;
    input_descriptor &operator=(const input_descriptor &) = delete;
    void close_now() {
        if (fd_ > 0)
            close(fd_);
        fd_ = -1;
        run.compression.input.input_fd = -1;
    }
    int get() const { return fd_; }

private:
    int fd_;
};

// What the file is, learnt before the entry changes.
struct examined_file {
    uint64_t dos_time = 0;
    uint64_t attributes = 0;
    int64_t size = -1;  // of a regular file or a link's target text; else -1
    bool directory = false;
    bool symlink = false;
    bool from_stdin = false;
    std::string link_target;
    extra_block local_extra;  // the new time and owner fields
    extra_block central_extra;
};

// Deflate and the traditional encryption both need version 2.0.
uint16_t needed_version(int method, bool encrypted) { return method == 8 || encrypted ? 20 : 10; }

bool ends_with_slash(const std::string &name) { return !name.empty() && name.back() == '/'; }

// A name ends with a suffix of the list (split at ':' and ';'); an empty
// element matches every name.
bool has_store_suffix(const std::string &name, const std::string &list) {
    size_t start = 0;
    for (;;) {
        size_t end = list.find_first_of(":;", start);
        size_t length = (end == std::string::npos ? list.size() : end) - start;
        if (length <= name.size() && name.compare(name.size() - length, length, list, start, length) == 0)
            return true;
        if (end == std::string::npos)
            return false;
        start = end + 1;
    }
}

// One dot step of the per-entry dots, for each unit of input consumed.
void entry_dot_step(int64_t unit_bytes, bool write_dot) {
    engine_settings &s = run.settings;
    if (s.dot_size > 0) {
        int64_t k = s.dot_blocks;
        if (s.messages_on && k == -1) {
            emit_screen_piece(" ");
            k = 0;
        }
        s.dot_blocks = (k + 2) * unit_bytes >= s.dot_size ? 0 : k + 1;
    }
    if (write_dot && s.messages_on && s.dot_size != 0 && s.dot_blocks == 0)
        emit_screen_piece(".");
}

// Examines the file, checks that it is a directory exactly when its name
// ends with "/", and opens its input, before anything of the entry
// changes: 0, 18 or -1.
int examine_file(const zip_entry &entry, examined_file &file, int &fd) {
    const engine_settings &s = run.settings;
    symlinks links = s.store_symlinks ? symlinks::examine : symlinks::follow;
    file_time_triple times;
    file.dos_time = filetime(entry.disk_name.c_str(), &file.attributes, &file.size, &times, links);
    if (file.dos_time == 0)
        return code_open;
    file.directory = (file.attributes & 0x10) != 0;
    if (file.directory != ends_with_slash(entry.stored_name))
        return -1;
    file.from_stdin = entry.disk_name == "-";
    if (file.from_stdin) {
        fd = 0;
        return 0;
    }
    if (s.extra_fields_mode != extra_fields::strip) {
        zip_entry fields;
        fields.disk_name = entry.disk_name;
        int result = set_extra_field(fields, links);
        if (result != 0)
            return result;
        file.local_extra = std::move(fields.local_extra);
        file.central_extra = std::move(fields.central_extra);
    }
    file.symlink = attr_is_symlink(file.attributes);
    if (file.symlink) {
        char target[link_target_limit];
        ssize_t length = readlink(entry.disk_name.c_str(), target, sizeof target);
        if (length < 0)
            return code_open;
        file.link_target.assign(target, static_cast<size_t>(length));
        // The target text is the entry's data: its size is known, so the
        // link is stored like any small file, also on a pipe.
        file.size = length;
        return 0;
    }
    if (file.directory)
        return 0;
    fd = open(entry.disk_name.c_str(), O_RDONLY | O_CLOEXEC);
    // A file the run writes may have taken the name since the scan (a
    // split finished under the name of a file to add): it is not read.
    if (fd >= 0 && is_own_open_file(fd)) {
        close(fd);
        fd = -1;
        errno = EBUSY;
    }
    return fd < 0 ? code_open : 0;
}

void show_size(int64_t size) {
    const std::string text = " (" + size_4_text(size < 0 ? 0 : static_cast<uint64_t>(size)) + ")";
    progress_piece(text.c_str(), text.c_str());
}

bool write_data(unsigned char *data, size_t length) { return write_encrypted(data, length) == length; }

// The run's deflater, made at the first need with the run's level.
entry_deflater &run_deflater() {
    compression_state &state = run.compression;
    if (!state.deflater)
        state.deflater = std::make_unique<entry_deflater>(run.settings.compression_level, state.whole_limit);
    return *state.deflater;
}

// The method compress_entry chooses from the settings and the name alone.
int method_by_name(const std::string &disk_name) {
    const engine_settings &s = run.settings;
    if (s.store_suffixes && has_store_suffix(disk_name, *s.store_suffixes))
        return 0;
    return s.compression_method == compression_choice::per_entry ? 8 : static_cast<int>(s.compression_method);
}

// Stores the file's bytes as they are: c, or an error code (10).
int store_file(uint64_t &c) {
    std::unique_ptr<unsigned char[]> buffer(new unsigned char[stored_block_size]);
    input_file_reader &input = run.compression.input;
    for (;;) {
        size_t got = read_input_block(buffer.get(), stored_block_size);
        if (got == 0 || got == input_read_failed)
            break;
        if (!write_data(buffer.get(), got))
            return code_temp;
        if (!run.settings.display_globaldots)
            entry_dot_step(static_cast<int64_t>(stored_block_size),
                           run.settings.verbosity > 0 || run.settings.messages_on);
    }
    c = input.entry_bytes_read;
    return 0;
}

// The deflate path: the method used (0 when the file was stored after all)
// and c.
int deflate_file(zip_entry &entry, const examined_file &file, bool internal_unknown_before, uint64_t &c) {
    engine_settings &s = run.settings;
    compression_state &state = run.compression;
    if (internal_unknown_before)
        entry.internal_attributes = internal_unknown;
    entry_deflater &deflater = run_deflater();
    if (s.compression_level <= 2)
        entry.flags |= flag_level_fast;
    else if (s.compression_level >= 8)
        entry.flags |= flag_level_max;

    deflate_request request;
    request.expected_size = file.from_stdin ? -1 : file.size;
    FILE *output = run.output.temp_archive_stream.get();
    request.may_store = file_is_seekable(output) && !s.force_descriptors;
    uint64_t dot_units = 1;
    bool dots = !s.display_globaldots && (s.verbosity > 0 || s.messages_on);
    deflate_progress progress = [&](uint64_t consumed) {
        for (; dots && dot_units < consumed / 32768; ++dot_units)
            entry_dot_step(32768, true);
    };
    std::optional<deflate_outcome> ahead;
    if (!file.from_stdin && s.line_end_mode == line_ends::keep) {
        uint32_t crc = 0;
        ahead = deflater.deliver_ahead(entry.disk_name, state.input.input_fd, request, write_data, progress, crc);
        if (ahead) {
            state.input.entry_crc = crc;
            state.input.entry_bytes_read = ahead->bytes_in;
        }
    }
    deflate_outcome outcome =
        ahead ? *ahead
              : deflater.deflate_entry(
                    request, [](unsigned char *buffer, size_t size) { return read_input_block(buffer, size); },
                    write_data, progress);
    c = outcome.bytes_out;
    if (entry.internal_attributes == internal_unknown)
        entry.internal_attributes = outcome.text ? 1 : 0;
    if (entry.internal_attributes == 0 && s.line_end_mode != line_ends::keep) {
        bool lf_to_crlf = s.line_end_mode == line_ends::lf_to_crlf;
        if (state.input.file_is_binary == 0)
            emit_warning(lf_to_crlf ? "-l used on binary file - corrupted?" : "-ll used on binary file - corrupted?",
                         "");
        else
            emit_warning(lf_to_crlf ? "has binary so -l ignored" : "has binary so -ll ignored", "");
    }
    return outcome.stored ? 0 : 8;
}

// Writes out what the output's buffer holds; a failure (a full disk) ends
// the run as a failed write of archive data does.
void flush_output_or_fail(FILE *stream) {
    if (stream != nullptr && fflush(stream) != 0)
        engine_fail(code_write, "write error on zip file");
}

// The sizes go into a rewritten local header, or into a data
// descriptor behind the data.
int complete_entry(zip_entry &entry, int method_used, uint64_t c, int64_t examined_size) {
    engine_settings &s = run.settings;
    output_state &out = run.output;
    bool encrypted = (entry.flags & flag_encrypted) != 0;
    uint64_t data_bytes = c + (encrypted ? 12 : 0);
    entry.compressed_size = data_bytes;
    entry.crc = run.compression.input.entry_crc;
    entry.uncompressed_size = run.compression.input.entry_bytes_read;
    FILE *stream = out.temp_archive_stream.get();
    // A seek first writes out the stream's buffer: a full disk there is a
    // write failure, not an output that cannot seek.
    if (!s.force_descriptors)
        flush_output_or_fail(stream);
    bool rewrite = !s.force_descriptors &&
                   fseeko(stream, static_cast<off_t>(entry.header_offset), SEEK_SET) == 0;
    if (!rewrite) {
        if (entry.method != method_used)
            engine_error("can't rewrite method");
        if (method_used == 0 && examined_size == -1)
            engine_fail(code_parms, "zip -0 not supported for I/O on pipes or devices");
        if (int result = write_data_descriptor(entry); result != 0)
            return result;
        entry.flags = entry.local_flags;
        finish_local_header_split();
        return 0;
    }
    if (data_bytes != out.entry_data_bytes) {
        fprintf(run.frame.message_stream, " s=%s, actual=%s ", format_offset(static_cast<int64_t>(c)).c_str(),
                format_offset(static_cast<int64_t>(out.entry_data_bytes)).c_str());
        engine_error("incorrect compressed size");
    }
    entry.method = static_cast<uint16_t>(method_used);
    entry.version_needed = needed_version(method_used, encrypted);
    if (!encrypted)
        entry.flags &= static_cast<uint16_t>(~flag_descriptor);
    entry.local_flags = entry.flags;
    FILE *header_stream = out.local_header_split_stream.get();
    if (s.split_mode == splitting::split && header_stream != nullptr && header_stream != stream &&
        fseeko(header_stream, static_cast<off_t>(out.local_header_offset), SEEK_SET) != 0)
        return code_read;
    if (int result = putlocal(entry, true); result != 0)
        return result;
    flush_output_or_fail(stream);
    if (fseeko(stream, static_cast<off_t>(out.split_bytes_written), SEEK_SET) != 0)
        return code_read;
    if (encrypted) {
        if (int result = write_data_descriptor(entry); result != 0)
            return result;
    }
    return 0;
}

void show_completion(const zip_entry &entry, uint64_t c) {
    uint64_t in = run.compression.input.entry_bytes_read;
    char percent[48];
    if (entry.method == 8)
        snprintf(percent, sizeof percent, " (deflated %d%%)", compression_percent(in, c));
    else
        snprintf(percent, sizeof percent, " (stored 0%%)");
    std::string shown = percent;
    if (run.settings.verbosity > 0)
        shown = "        (in=" + format_offset_unsigned(in) + ") (out=" + format_offset_unsigned(c) + ")" + shown;
    finish_progress_line(shown.c_str(), percent);
}

} // namespace

int compress_entry(zip_entry &entry) {
    engine_settings &s = run.settings;
    output_state &out = run.output;
    compression_state &state = run.compression;

    // Everything about the file is learnt, and the file opened, before the
    // entry changes: a file that cannot be read leaves the entry as it was,
    // so the caller can copy the old entry over unchanged.
    examined_file file;
    int fd = -1;
    if (int result = examine_file(entry, file, fd); result != 0)
        return result;
    input_descriptor input(fd);
    state.input.start(fd);

    if (!s.display_globaldots)
        s.dot_blocks = -1;
    if (s.display_usize)
        show_size(file.size);
    entry.uncompressed_size = file.size < 0 ? 0 : static_cast<uint64_t>(file.size);
    entry.internal_attributes = internal_unknown;
    entry.external_attributes = 0;

    if (!file.from_stdin) {
        if (s.extra_fields_mode == extra_fields::keep_all) {
            entry.local_extra = merge_extra_fields(entry.local_extra, file.local_extra);
            entry.central_extra = merge_extra_fields(entry.central_extra, file.central_extra);
        } else {
            entry.local_extra = std::move(file.local_extra);
            entry.central_extra = std::move(file.central_extra);
        }
    } else if (s.extra_fields_mode != extra_fields::keep_all) {
        entry.local_extra.clear();
        entry.central_extra.clear();
    }

    int method = method_by_name(entry.disk_name);
    if (file.symlink || file.directory)
        method = 0;
    entry.dos_time = file.dos_time;
    if (file.size == 0)
        method = 0;

    entry.version_made_by = s.dos_names ? 20 : 799;
    bool encrypted = s.encryption_password.has_value() && !file.directory;
    entry.version_needed = needed_version(method, encrypted);
    entry.flags = file.directory ? 0 : static_cast<uint16_t>(flag_descriptor | (encrypted ? flag_encrypted : 0));
    // The local header written now stays as it is when a data descriptor
    // follows: it holds no CRC (the check value of the encryption header,
    // from the time, is none) and counts the encryption header as data.
    entry.crc = 0;
    const uint64_t check_value = (entry.dos_time << 16) & 0xFFFFFFFFu;
    entry.method = static_cast<uint16_t>(method);
    if (method == 0 && file.size >= 0) {
        entry.compressed_size = static_cast<uint64_t>(file.size) + (encrypted ? 12 : 0);
        entry.uncompressed_size = static_cast<uint64_t>(file.size);
    } else {
        entry.compressed_size = 0;
    }
    entry.local_flags = entry.flags;
    bool internal_unknown_before = entry.internal_attributes == internal_unknown;
    if (internal_unknown_before)
        entry.internal_attributes = 0;
    entry.external_attributes = s.dos_names ? (file.attributes & 0xFF) : file.attributes;

    // Text that -l or -ll translates comes to a size known only once it is
    // read: the header holds none, so that the data descriptor, when it is
    // what gives the sizes, has nothing to contradict. That holds for
    // standard input too, which has a size when it is a file.
    const bool sizes_follow = !file.symlink && !file.directory && state.input.may_translate(s.line_end_mode);
    if (int result = putlocal(entry, false, sizes_follow ? header_sizes::follow_data : header_sizes::entry);
        result != 0)
        return result;
    entry.header_offset = out.local_header_offset;
    entry.disk_start = out.local_header_split;
    if (encrypted) {
        if (int result = write_crypt_header(s.encryption_password->c_str(), check_value); result != 0)
            return result;
    }

    FILE *stream = out.temp_archive_stream.get();
    if (stream != nullptr && ferror(stream))
        engine_fail(code_write, "unexpected error on zip file");
    if (stream != nullptr && ftello(stream) < 0)
        clearerr(stream);

    state.input.entry_crc = 0;
    state.input.entry_bytes_read = 0;
    uint64_t c = 0;
    int method_used = method;
    if (file.directory) {
        c = 0;
    } else if (file.symlink) {
        std::string &target = file.link_target;
        state.input.entry_crc = static_cast<uint32_t>(
            crc32(0, reinterpret_cast<const Bytef *>(target.data()), static_cast<uInt>(target.size())));
        if (!write_data(reinterpret_cast<unsigned char *>(target.data()), target.size()))
            return code_temp;
        state.input.entry_bytes_read = target.size();
        c = target.size();
    } else if (method == 0) {
        if (int result = store_file(c); result != 0)
            return result;
    } else {
        method_used = deflate_file(entry, file, internal_unknown_before, c);
    }
    input.close_now();

    if (s.line_end_mode == line_ends::keep && file.size != -1 &&
        static_cast<uint64_t>(file.size) != state.input.entry_bytes_read)
        emit_warning(" file size changed while zipping ", entry.disk_name.c_str());

    if (file.directory) {
        entry.flags &= static_cast<uint16_t>(~flag_descriptor);
        entry.local_flags &= static_cast<uint16_t>(~flag_descriptor);
        entry.compressed_size = 0;
        entry.uncompressed_size = 0;
        entry.method = 0;
        entry.version_needed = 10;
    } else if (int result = complete_entry(entry, method_used, c, file.size); result != 0) {
        return result;
    }
    entry.local_extra.clear();
    show_completion(entry, c);
    return 0;
}

bool compress_ahead_has_room() {
    const engine_settings &s = run.settings;
    return s.line_end_mode == line_ends::keep && s.compression_method != compression_choice::store &&
           run_deflater().ahead_has_room();
}

void compress_ahead(const std::string &disk_name, int64_t size) {
    // Only what its turn deflates whole from a regular file: no standard
    // input, no line-end translation, no file stored by its name.
    if (disk_name == "-" || size <= 0 || run.settings.line_end_mode != line_ends::keep ||
        method_by_name(disk_name) != 8 || static_cast<uint64_t>(size) > run_deflater().ahead_limit())
        return;
    run_deflater().deflate_ahead(disk_name, !run.settings.store_symlinks);
}

int stream_is_seekable(FILE *stream) {
    off_t position = ftello(stream);
    return position >= 0 && fseeko(stream, position, SEEK_SET) == 0 ? 1 : 0;
}

int compression_percent(uint64_t in, uint64_t out) {
    if (in == 0)
        return 0;
    int64_t saving = static_cast<int64_t>(in) - static_cast<int64_t>(out);
    return static_cast<int>((saving * 200 / static_cast<int64_t>(in) + 1) / 2);
}

void release_deflate(bool report_failure) {
    std::unique_ptr<entry_deflater> deflater = std::move(run.compression.deflater);
    if (!deflater)
        return;
    int result = deflater->end();
    if (report_failure && result != Z_OK && result != Z_DATA_ERROR)
        engine_error("zlib deflateEnd failed");
}
