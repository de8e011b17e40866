/*
 * Builds the elements in front of each progress line from the run's progress counters and the
 * display options. write_element passes each one as an open piece, so the message stream and the
 * log get the same text. show_running_stats_at ends open lines, then writes the volume, counts,
 * bytes, clock, estimate and rate elements in that order. The start time behind the estimate and
 * the rate is set on the first call that needs it and kept in progress_state.
 */
#include "frame/progress.h"

#include <cstdio>
#include <ctime>

#include "frame/messages.h"
#include "frame/run_state.h"
#include "platform/clock_usec.h"
#include "util/format_utils.h"

namespace {

// Writes one element to the message stream (with messages on) and to the
// log (with -li), leaving both lines open.
void write_element(const char *text) { progress_piece(text, text); }

void write_volume_element() {
    char text[64];
    // Split numbers count from zero and are shown from one: input split 0 and output split 2 give
    // "1>3: ".
    std::snprintf(text, sizeof text, "%lu>%lu: ",
                  static_cast<unsigned long>(run.reader.input_split_number + 1),
                  static_cast<unsigned long>(run.output.output_split_number + 1));
    write_element(text);
}

// The caller passes a rate of at least 1. For example, 5,000,000 bytes to go at 10,000 B/s is 500
// s, so m = 8 and s = 20, which shows "<8.3m to go>"; more than 10 hours or minutes shows whole
// units.
void write_estimate(uint64_t to_go, uint64_t rate) {
    uint64_t secs = to_go / rate;
    uint64_t s = secs % 60;
    uint64_t m = (secs / 60) % 60;
    uint64_t h = secs / 3600;
    char estimate[64];
    if (h > 10)
        std::snprintf(estimate, sizeof estimate, "<%3lldh to go>", static_cast<long long>(h));
    else if (h > 0)
        std::snprintf(estimate, sizeof estimate, "<%3.1fh to go>",
                      static_cast<double>(static_cast<float>(h) + static_cast<float>(m) / 60.0f));
    else if (m > 10)
        std::snprintf(estimate, sizeof estimate, "<%3lldm to go>", static_cast<long long>(m));
    else if (m > 0)
        std::snprintf(estimate, sizeof estimate, "<%3.1fm to go>",
                      static_cast<double>(static_cast<float>(m) + static_cast<float>(s) / 60.0f));
    else
        std::snprintf(estimate, sizeof estimate, "<%3llds to go>", static_cast<long long>(s));
    char text[80];
    std::snprintf(text, sizeof text, "%s ", estimate);
    write_element(text);
}

}  // namespace

void show_running_stats() { show_running_stats_at(clock_usec()); }

void show_running_stats_at(uint64_t now_us) {
    const engine_settings &settings = run.settings;
    progress_state &progress = run.progress;

    // The global dots of -dg run on across the lines.
    if (!settings.display_globaldots) end_message_line();
    end_log_line();

    char text[96];
    if (settings.display_volume) write_volume_element();
    if (settings.display_counts) {
        std::snprintf(text, sizeof text, "%3ld/%3ld ", static_cast<long>(progress.files_done),
                      static_cast<long>(progress.files_total - progress.files_done));
        write_element(text);
    }
    if (settings.display_bytes) {
        std::snprintf(text, sizeof text, "[%4s", size_4_text(progress.bytes_done).c_str());
        write_element(text);
        // A total passed by the bytes done (a file that grew) shows how far it was passed, with a
        // minus sign.
        if (progress.bytes_total < progress.bytes_done)
            std::snprintf(text, sizeof text, "-%4s] ",
                          size_4_text(progress.bytes_done - progress.bytes_total).c_str());
        else
            std::snprintf(text, sizeof text, "/%4s] ",
                          size_4_text(progress.bytes_total - progress.bytes_done).c_str());
        write_element(text);
    }
    if (settings.display_time) {
        time_t now = std::time(nullptr);
        struct tm local {};
        localtime_r(&now, &local);
        char clock_text[40];
        std::snprintf(clock_text, sizeof clock_text, "%02d/%02d:%02d:%02d", local.tm_mday,
                      local.tm_hour, local.tm_min, local.tm_sec);
        std::snprintf(text, sizeof text, "%s ", clock_text);
        write_element(text);
    }
    if (settings.display_est_to_go || settings.display_rate) {
        // A file that grew during the run can put bytes_done past
        // bytes_total: nothing is left to go then.
        uint64_t to_go = progress.bytes_total > progress.bytes_done
                             ? progress.bytes_total - progress.bytes_done
                             : 0;
        // The first call sets the start, so on that call centiseconds is 0 and neither the
        // estimate nor the rate is shown.
        if (progress.stats_start_time_us == 0) progress.stats_start_time_us = now_us;
        uint64_t centiseconds = (now_us - progress.stats_start_time_us) / 10000;
        // Bytes per second from hundredths: 3,000,000 bytes over 250 centiseconds gives 1,200,000
        // B/s.
        uint64_t rate = centiseconds > 0 ? progress.bytes_done * 100 / centiseconds : 0;
        // A rate of 0 is raised to 1, so write_estimate never divides by zero.
        if (rate == 0) rate = 1;
        // The estimate appears only after more than 8 centiseconds have passed.
        if (settings.display_est_to_go && centiseconds > 8) write_estimate(to_go, rate);
        if (settings.display_rate && centiseconds > 0) {
            std::snprintf(text, sizeof text, "{%4sB/s} ", size_4_text(rate).c_str());
            write_element(text);
        }
    }
}

void show_blank_running_stats() {
    if (run.settings.display_volume) write_volume_element();
    // The blanks match the smallest widths of the count element (8 characters) and the byte
    // element (12 characters); time, estimate and rate get no blank column.
    if (run.settings.display_counts) write_element("   /    ");
    if (run.settings.display_bytes) write_element("     /      ");
}
