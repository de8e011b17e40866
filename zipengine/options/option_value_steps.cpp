/*
 * Reads and checks the values of the options that need more than a copy: dot size, split size,
 * dates, the Unicode action and the compression method. Each reader either stores its result in
 * run.settings or ends the run through engine_fail, mostly with code_parms.
 */
#include "options/option_value_steps.h"

#include <cstdio>

#include "format/dos_time.h"
#include "frame/run_frame.h"
#include "frame/run_state.h"
#include "options/option_values.h"

// An empty value restores the default size; either way the dots end up on with dot_blocks -1.
void set_dot_size(const std::string &value) {
    engine_settings &s = run.settings;
    if (value.empty()) {
        s.dot_size = default_dot_size;
    } else {
        // ReadNumString returns -1 for text it cannot read. A value of "5" becomes 5 << 20 =
        // 5242880 bytes, while 1024 to 32767 are refused.
        int64_t size = ReadNumString(value.c_str());
        if (size == -1) engine_fail(code_parms, format_message("option -ds (--dot-size) has bad size:  '%s'", value.c_str()));
        // Small numbers count megabytes; 0 turns the dots off.
        if (size <= 1023) size <<= 20;
        else if (size < 32768) engine_fail(code_parms, format_message("dot size must be at least 32 KB:  '%s'", value.c_str()));
        s.dot_size = size;
    }
    s.dot_blocks = -1;
}

void set_split_size(const std::string &value) {
    engine_settings &s = run.settings;
    // "-" and 0 both refuse splitting.
    if (value == "-") {
        s.split_mode = splitting::refused;
        return;
    }
    s.split_size = ReadNumString(value.c_str());
    if (s.split_size == -1) engine_fail(code_parms, format_message("bad split size:  '%s'", value.c_str()));
    if (s.split_size == 0) {
        s.split_mode = splitting::refused;
        return;
    }
    // Only an unset mode becomes split, so a pause mode chosen earlier is kept.
    if (s.split_mode == splitting::none) s.split_mode = splitting::split;
    // Small numbers count megabytes.
    if (s.split_size <= 1023) s.split_size <<= 20;
    // After scaling, "10" becomes 10 << 20 = 10485760 bytes; values from 1024 to 65535 are
    // refused.
    if (s.split_size <= 65535) engine_fail(code_parms, format_message("minimum split size is 64 KB:  '%s'", value.c_str()));
}

void set_date(uint64_t &setting, const std::string &value, bool before_date) {
    // yyyy-mm-dd is tried first, then mmddyyyy with fixed field widths. If neither gives three
    // fields, month is forced to 0 so the range check rejects the value.
    int year = 0, month = 0, day = 0;
    if (std::sscanf(value.c_str(), "%4d-%2d-%2d", &year, &month, &day) != 3 &&
        std::sscanf(value.c_str(), "%2d%2d%4d", &month, &day, &year) != 3)
        month = 0;
    // Only month and day ranges are checked here: the day may reach 31 in any month, and the year
    // is left as read.
    if (month < 1 || month > 12 || day < 1 || day > 31)
        engine_fail(code_parms, before_date ? "invalid date entered for -tt option - use mmddyyyy or yyyy-mm-dd"
                                    : "invalid date entered for -t option - use mmddyyyy or yyyy-mm-dd");
    // The date is stored at midnight, packed by dos_time_from_fields.
    setting = dos_time_from_fields(year, month, day, 0, 0, 0);
}

void set_unicode_handling(const std::string &value) {
    using mismatch = unicode_mismatch_action;
    // Tried in this order: the first keyword the value abbreviates wins.
    static const struct {
        const char *word;
        void (*apply)(engine_settings &);
    } keywords[] = {
        {"quit", [](engine_settings &s) { s.unicode_mismatch = mismatch::quit; }},
        {"warn", [](engine_settings &s) { s.unicode_mismatch = mismatch::warn; }},
        {"ignore", [](engine_settings &s) { s.unicode_mismatch = mismatch::ignore; }},
        {"no", [](engine_settings &s) { s.unicode_mismatch = mismatch::no_unicode; }},
        {"escape", [](engine_settings &s) { s.escape_unicode = true; }},
        {"UTF8", [](engine_settings &s) { s.force_utf8 = true; }},
    };
    // escape and UTF8 set their own flags; the other keywords choose the mismatch action.
    for (const auto &keyword : keywords) {
        if (match_abbreviation(keyword.word, value.c_str(), 0, 1)) {
            keyword.apply(run.settings);
            return;
        }
    }
    emit_warning("-UN must be Quit, Warn, Ignore, No, Escape, or UTF8: ", value.c_str());
    engine_fail(code_parms, "-UN (unicode) bad value");
}

void set_compression_method(const std::string &value) {
    engine_settings &s = run.settings;
    if (match_abbreviation("deflate", value.c_str(), 0, 1)) {
        s.compression_method = compression_choice::deflate;
    } else if (match_abbreviation("store", value.c_str(), 0, 1)) {
        s.compression_method = compression_choice::store;
    } else if (match_abbreviation("bzip2", value.c_str(), 0, 1)) {
        // bzip2 is recognized, but it ends the run with code_comperr rather than code_parms.
        engine_fail(code_comperr, "Compression method bzip2 not enabled");
    } else {
        // An unknown method gives two warnings before the run ends.
        emit_warning("valid compression methods are:  store, deflate)", "");
        emit_warning("unknown compression method found:  ", value.c_str());
        engine_fail(code_parms, "Option -Z (--compression-method):  unknown method");
    }
}
