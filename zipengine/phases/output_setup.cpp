// Opening the output of the output run.
#include "archive/archive_writer.h"
#include "archive/input_splits.h"
#include "compress/entry_compression.h"
#include "frame/run_frame.h"
#include "frame/run_state.h"
#include "phases/output_run.h"
#include "util/exit_codes.h"

#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr size_t output_buffer_size = 16384;
constexpr unsigned char spanning_marker[4] = {0x50, 0x4B, 0x07, 0x08};

// A buffer of its own, set before the stream's first operation.
void attach_output_buffer() {
    run.output_run.output_buffer = std::make_unique<char[]>(output_buffer_size);
    setvbuf(run.output.temp_archive_stream.get(), run.output_run.output_buffer.get(), _IOFBF,
            output_buffer_size);
}

void open_stdout_output() {
    run.output_run.to_stdout = true;
    // No path: there is no file to remove when the run fails.
    run.output.temp_archive_stream = make_shared_stream(stdout);
}

void open_grown_archive() {
    const std::string &name = *run.settings.archive_name;
    if (run.reader.input_split_total > 1)
        engine_fail(code_parms, "cannot grow split archive");
    FILE *stream = fopen(name.c_str(), "r+");
    if (stream == nullptr)
        engine_fail(code_name, name.c_str());
    run.output.temp_archive_stream = make_shared_stream(stream);
    attach_output_buffer();
    const uint64_t directory = run.reader.central_dir_offset;
    if (fseeko(stream, static_cast<off_t>(directory), SEEK_SET) != 0)
        engine_fail(ferror(stream) ? code_read : code_eof, name.c_str());
    // From here on a failure puts the old directory back.
    run.output.temp_archive_path.set_grown_archive(name);
    run.output.start_at(directory);
}

// Opens the old archive's first split, to copy its preamble from.
void open_first_input_split() {
    // The prompt may change in_path: the name is formed again each time.
    while (!run.reader.input_archive_stream.open(
        input_split_path(run.settings.in_path.value_or(*run.settings.archive_name), 0))) {
        if (ask_split_read_path(0) != split_answer::retry)
            engine_fail(code_abort, "could not open archive to read");
    }
    run.reader.input_split_number = 0;
}

void open_temporary_archive() {
    debug_line("sd: Creating new zip file\n");
    if (run.reader.preamble_length > 0)
        open_first_input_split();
    std::string path;
    run.output.temp_archive_stream = create_temp_archive_file(path);
    run.output.temp_archive_path.set_temporary(std::move(path));
    attach_output_buffer();
}

// The preamble without the spanning marker that ends it when the old
// archive was written as splits, one split or many: the marker belongs to
// that split set, not to the stub in front of it. Copied, it would begin
// an archive that is not split, or stand before the new set's own marker.
// Markers a copy once put there are dropped alike.
uint64_t preamble_before_marker(archive_input &input, uint64_t length) {
    unsigned char bytes[sizeof spanning_marker];
    while (length >= sizeof bytes && input.seek(length - sizeof bytes) && input.read_exact(bytes, sizeof bytes) &&
           std::memcmp(bytes, spanning_marker, sizeof bytes) == 0)
        length -= sizeof bytes;
    if (!input.seek(0))
        engine_fail(code_read, run.settings.archive_name->c_str());
    return length;
}

// The preamble (a self-extractor stub) goes first, then the marker that
// begins a split archive.
void write_archive_start() {
    archive_writer &output = run.output;
    archive_input &input = run.reader.input_archive_stream;
    if (input.is_open() && run.reader.preamble_length > 0)
        run.reader.preamble_length = preamble_before_marker(input, run.reader.preamble_length);
    const uint64_t preamble = run.reader.preamble_length;
    if (input.is_open() && preamble > 0) {
        engine_code result = copy_entry_data(preamble);
        if (result != code_ok)
            engine_fail(result, result == code_temp ? output.temp_archive_path.c_str()
                                                    : run.settings.archive_name->c_str());
    }
    input.close();
    if (run.settings.split_mode == splitting::split || run.settings.split_mode == splitting::pause) {
        debug_line("sd: Adding spanning/splitting signature at top of archive\n");
        if (write_archive_bytes(spanning_marker, sizeof spanning_marker, write_kind::data) != sizeof spanning_marker)
            engine_fail(code_write, output.temp_archive_path.c_str());
    }
}

}  // namespace

void open_output() {
    debug_line("sd: Open zip file and create temp file\n");
    if (*run.settings.archive_name == "-")
        open_stdout_output();
    else if (run.settings.grow_archive)
        open_grown_archive();
    else
        open_temporary_archive();
    if (!stream_is_seekable(run.output.temp_archive_stream.get()))
        run.settings.force_descriptors = true;
    if (!run.output_run.to_stdout && !run.settings.grow_archive)
        write_archive_start();
    run.output_run.old_entry_count = run.entries.entry_list.size();
    run.output_run.some_input_unreadable = false;
}

bool cut_after_position(FILE *stream) {
    if (fflush(stream) != 0 || ferror(stream))
        return false;
    struct stat status {};
    int fd = fileno(stream);
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode))
        return true;
    off_t end = ftello(stream);
    return end >= 0 && (status.st_size <= end || ftruncate(fd, end) == 0);
}

void debug_line(const char *text) {
    FILE *messages = run.frame.message_stream;
    if (!run.settings.show_debug || messages == nullptr)
        return;
    fputs(text, messages);
    fflush(messages);
}
