/*
 * Connects the format-level record writers to the run. Each public function builds its record
 * options from the run's settings when called, then hands run.output to record_writer. The
 * exception is local_header_bytes, which hands over an in-memory sink, so its bytes match what
 * putlocal would write later. The Unicode path readers act on read_unicode_path_field's verdict as
 * the run's mismatch setting says.
 */
#include "archive/record_output.h"

#include "format/extra_fields.h"
#include "format/record_writers.h"
#include "frame/run_frame.h"
#include "frame/run_state.h"
#include "names/name_encoding.h"
#include "util/exit_codes.h"

#include <string>

namespace {

record_options run_record_options() {
    const engine_settings &settings = run.settings;
    record_options options;
    options.zip64_always = settings.zip64_mode == zip64_records::always;
    options.zip64_never = settings.zip64_mode == zip64_records::never;
    options.force_utf8 = settings.force_utf8;
    options.utf8_locale = utf8_locale != 0;
    // Copied only when a prefix is set; otherwise the record_options default stays.
    if (settings.path_prefix)
        options.path_prefix = *settings.path_prefix;
    options.warn = emit_warning;
    return options;
}

// The first switch lets only a mismatched field go on to the mismatch handling; absent and matched
// fields pass silently, and a newer version is only warned about.
void read_unicode_path(const extra_block &block, zip_entry &entry) {
    switch (read_unicode_path_field(block, entry)) {
    case unicode_path_field::absent:
    case unicode_path_field::matched:
        return;
    case unicode_path_field::newer_version:
        emit_warning("Unicode Path Extra Field version > 1 - skipping", "");
        return;
    case unicode_path_field::mismatched:
        break;
    }
    // The stored name is converted for display only here, where a message may show it.
    const std::string name = local_to_display_string(entry.stored_name.c_str());
    switch (run.settings.unicode_mismatch) {
    case unicode_mismatch_action::warn:
        emit_warning("Unicode does not match path - ignoring Unicode: ", name.c_str());
        return;
    case unicode_mismatch_action::ignore:
    // Both settings leave without any message.
    case unicode_mismatch_action::no_unicode:
        return;
    // Quit falls through to a warning with advice, then ends the run with code_form.
    case unicode_mismatch_action::quit:
        break;
    }
    const std::string text = "Unicode does not match path:  " + name +
                             "\n                     Likely entry name changed but Unicode not updated\n"
                             "                     Use -UN=i to ignore errors or n for no Unicode paths";
    emit_warning(text.c_str(), "");
    engine_fail(code_form, "Unicode path error");
}

// A record sink that keeps what would be written, bytes_ahead bytes after
// where the run's output stands.
class captured_records final : public record_sink {
public:
    explicit captured_records(uint64_t bytes_ahead) : bytes_ahead_(bytes_ahead) {}

    std::vector<unsigned char> bytes;

    // Keeps every byte and reports the full length, so the record writer never sees a short write.
    size_t write_archive_bytes(const void *data, size_t length, write_kind) override {
        const auto *begin = static_cast<const unsigned char *>(data);
        bytes.insert(bytes.end(), begin, begin + length);
        return length;
    }
    // The place is the one the output would give, moved by bytes_ahead: output at offset 1000 with
    // bytes_ahead 500 gives 1500.
    record_place place_of_record(size_t length) const override {
        record_place place = run.output.place_of_record(length);
        place.offset += bytes_ahead_;
        return place;
    }
    // The capture serves only first writes (rewrite false), so there is never a header to rewrite
    // or room to make on a split.
    size_t rewrite_local_header(const void *, size_t) override { return 0; }
    std::optional<size_t> first_local_header_size() override { return std::nullopt; }
    void make_room_for_record(size_t) override {}

private:
    uint64_t bytes_ahead_;
};

}  // namespace

std::vector<unsigned char> local_header_bytes(zip_entry &entry, bool &needs_zip64, uint64_t bytes_ahead) {
    captured_records captured(bytes_ahead);
    record_writer::local_header(captured, run_record_options(), entry, false);
    // The writer set the flag on the sink it was given, so it is read from captured; run.output's
    // flag stays untouched.
    needs_zip64 = captured.entry_needs_zip64;
    return std::move(captured.bytes);
}

int putlocal(zip_entry &entry, bool rewrite, header_sizes sizes) {
    return record_writer::local_header(run.output, run_record_options(), entry, rewrite, sizes);
}

int write_data_descriptor(const zip_entry &entry) { return record_writer::data_descriptor(run.output, entry); }

int write_central_header(zip_entry &entry) {
    return record_writer::central_header(run.output, run_record_options(), entry);
}

int write_end_records(uint64_t total_entries, uint64_t directory_size, uint64_t directory_offset,
                      std::string_view comment) {
    return record_writer::end_records(run.output, run_record_options(), total_entries, directory_size,
                                      directory_offset, comment);
}

// Both readers share one routine and differ only in which extra block they pass.
void read_local_unicode_path(zip_entry &entry) { read_unicode_path(entry.local_extra, entry); }

void read_central_unicode_path(zip_entry &entry) { read_unicode_path(entry.central_extra, entry); }
