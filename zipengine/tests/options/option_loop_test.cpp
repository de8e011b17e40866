// The option loop through engine_main: the settings each command line
// leaves, the failures with their reports, and runs after runs.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <type_traits>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "engine.h"
#include "frame/run_state.h"
#include "options/command_line_display.h"
#include "phases/run_phases.h"
#include "support/case_words.h"
#include "trad_crypt.h"

namespace {

using field_map = std::map<std::string, std::string>;

// Quotes set text and prints 'none' when unset, so an empty value ('') and a missing one stay
// distinct.
std::string text(const std::optional<std::string> &v) { return v ? "'" + *v + "'" : "none"; }

// A setting as the number the option table documents for it.
template <class T>
std::string number(T value) {
    // Enums print as their underlying integer, so table rows can name them by number.
    if constexpr (std::is_enum_v<T>)
        return std::to_string(static_cast<std::underlying_type_t<T>>(value));
    else
        return std::to_string(value);
}

// Joins with single spaces. An empty list gives an empty string, which is what 'names' and
// 'patterns' hold when nothing was given.
std::string join(const std::vector<std::string> &words) {
    std::string out;
    for (const auto &w : words) out += (out.empty() ? "" : " ") + w;
    return out;
}

// Every setting the option loop may change, and the name lists it fills.
field_map describe(const run_state &r) {
    // Rendering every field as a string keyed by its name lets two runs compare as plain maps,
    // with each difference reported by name.
    const engine_settings &s = r.settings;
    field_map f;
// The macros stringize the member name, so each key always matches its field.
#define INT(name) f[#name] = number(s.name)
#define TEXT(name) f[#name] = text(s.name)
    INT(run_action); INT(compression_level); INT(compression_method);
    TEXT(store_suffixes);
    INT(messages_on); INT(verbosity); INT(keep_paths); INT(dir_entries_on); INT(extra_fields_mode);
    INT(zip64_mode); INT(unicode_mismatch); INT(escape_unicode); INT(force_utf8); INT(fix_mode);
    INT(filesync); INT(difference_mode); INT(selection_limited); INT(move_files); INT(recurse_mode);
    INT(adjust_sfx); INT(strip_sfx); INT(dos_names); INT(line_end_mode); INT(store_symlinks);
    INT(read_fifos); INT(no_wildcards); INT(wild_stop_dirs); INT(bracket_wildcards);
    INT(archive_time_latest); INT(ask_entry_comments); INT(ask_archive_comment); INT(test_after_write);
    TEXT(test_command); INT(temp_dir_given); TEXT(temp_dir); TEXT(out_path); TEXT(in_path);
    TEXT(archive_name); TEXT(path_prefix); TEXT(encryption_password); INT(from_date); INT(before_date);
    INT(split_size); INT(split_mode); INT(split_bell); INT(split_verbose); INT(force_descriptors);
    INT(show_files_mode); TEXT(log_path); INT(log_append); INT(log_info); INT(display_bytes);
    INT(display_counts); INT(display_usize); INT(display_volume); INT(display_rate);
    INT(display_est_to_go); INT(display_time); INT(display_globaldots); INT(dot_size); INT(dot_blocks);
    INT(grow_archive); INT(must_match); INT(show_command); INT(show_debug); INT(show_options);
    INT(names_from_stdin); INT(name_state); INT(first_name_position); INT(out_path_given);
    INT(double_dash_seen);
#undef INT
#undef TEXT
    // filter_list entries are written kind:pattern and pattern_table entries kind=pattern, so the
    // table can tell which list a pattern went to (R:*.c against x=*.o).
    f["names"] = join(r.names.command_line_names);
    std::vector<std::string> patterns;
    for (const auto &p : r.names.filter_list) patterns.push_back(std::string(1, p.kind) + ":" + p.pattern);
    for (const auto &p : r.names.pattern_table) patterns.push_back(std::string(1, p.kind) + "=" + p.pattern);
    f["patterns"] = join(patterns);
    f["include_patterns"] = std::to_string(r.names.include_pattern_count);
    std::vector<std::string> shown;
    // Each argument as the display would show it, passwords masked, kept under 'shown' for the
    // PasswordMask cases.
    for (size_t i = 0; i < r.frame.arg_vector.size(); ++i) shown.push_back(arg_display_word(i));
    f["shown"] = join(shown);
    return f;
}

// Cleared before each run, so it stays empty when a run ends before the probe fires.
field_map seen;  // the run's fields right after the option loop

struct run_result {
    int code;
    std::string messages;
};

// Adds 'zip' as argv[0] and a terminating null pointer. The char pointers point into 'all', which
// lives until the call returns.
run_result run_words(const std::vector<std::string> &words) {
    std::vector<std::string> all = {"zip"};
    all.insert(all.end(), words.begin(), words.end());
    std::vector<char *> argv;
    for (auto &w : all) argv.push_back(w.data());
    argv.push_back(nullptr);
    seen.clear();
    // The probe copies the settings when the engine reaches it. It is reset afterwards so no later
    // code fires it.
    run_phase_probe = [] { seen = describe(run); };
    const int code = engine_main(static_cast<int>(all.size()), argv.data());
    run_phase_probe = nullptr;
    // The reported messages are copied out before another run can change result_buffer.
    return {code, result_buffer};
}

// The fields that differ from those of a run with no options and no names.
field_map changed(const std::vector<std::string> &words) {
    // A baseline run with no words gives the default fields, so each table row lists only what its
    // command line changes.
    run_words({});
    const field_map start = seen;
    const run_result r = run_words(words);
    EXPECT_EQ(r.code, 0) << r.messages;
    field_map diff;
    for (const auto &[name, value] : seen) {
        // 'shown' differs with every command line, so it is left out.
        if (name == "shown") continue;
        if (start.at(name) != value) diff[name] = value;
    }
    return diff;
}

// The password -e leaves when no -P is given, quoted as text() would quote it. The buffer has room
// for archive_password_length characters and the terminator.
std::string archive_password() {
    char buffer[archive_password_length + 1];
    return "'" + std::string(build_archive_password(buffer)) + "'";
}

struct settings_case {
    std::vector<std::string> words;
    field_map expected;
};

// gtest names each parameter through PrintTo, so a failing row shows its quoted command line.
void PrintTo(const settings_case &c, std::ostream *out) { *out << quoted_words(c.words); }

class SettingsCases : public ::testing::TestWithParam<settings_case> {};

TEST_P(SettingsCases, ChangedSettings) { EXPECT_EQ(changed(GetParam().words), GetParam().expected); }

// What naming the archive a.zip alone sets.
const field_map archive_a = {{"archive_name", "'a.zip'"}, {"in_path", "'a.zip'"}, {"out_path", "'a.zip'"},
                             {"name_state", "3"}};

// Starts from archive_a and lets the extra entries add fields or override them.
field_map with_archive(field_map extra) {
    field_map f = archive_a;
    for (auto &[k, v] : extra) f[k] = v;
    return f;
}

// Rows are compared as whole maps, so changing a field that a row does not list fails too. Order
// matters: -q then -v only raises verbosity, -v then -q only turns messages off, and -v -v -q
// leaves verbosity at 1. Plain sizes below 1024 read as megabytes and larger ones as bytes: -ds
// 1000 gives 1000<<20, -ds 32768 gives 32768, -s 100 gives 104857600. -dd alone uses 10485760, and
// -ds 0 sets only dot_blocks.
const settings_case settings_cases[] = {
    {{"-d"}, {{"run_action", "0"}}},
    {{"-u"}, {{"run_action", "2"}}},
    {{"-f"}, {{"run_action", "3"}}},
    {{"-U"}, {{"run_action", "4"}}},
    {{"-0"}, {{"compression_level", "0"}, {"compression_method", "0"}}},
    {{"-9"}, {{"compression_level", "9"}}},
    {{"-Z", "store", "-3"}, {{"compression_level", "3"}, {"compression_method", "0"}}},
    {{"-Z", "d"}, {{"compression_method", "8"}}},
    {{"-Z", "S"}, {{"compression_method", "0"}}},
    {{"-A", "-J", "-k", "-y", "-o", "-c", "-z", "-T", "-m", "-g", "-MM", "-nw", "-ws", "-D"},
     {{"adjust_sfx", "1"}, {"strip_sfx", "1"}, {"dos_names", "1"}, {"store_symlinks", "1"},
      {"archive_time_latest", "1"}, {"ask_entry_comments", "1"}, {"ask_archive_comment", "1"},
      {"test_after_write", "1"}, {"move_files", "1"}, {"grow_archive", "1"}, {"must_match", "1"},
      {"no_wildcards", "1"}, {"wild_stop_dirs", "1"}, {"dir_entries_on", "0"}}},
    {{"-b", "/tmp/t"}, {{"temp_dir_given", "1"}, {"temp_dir", "'/tmp/t'"}}},
    {{"-lf", "x.log", "-la", "-li"}, {{"log_path", "'x.log'"}, {"log_append", "1"}, {"log_info", "1"}}},
    {{"-la", "-la-", "-li", "-li-"}, {}},
    {{"-n", ".gz:.jpg"}, {{"store_suffixes", "'.gz:.jpg'"}}},
    {{"-n", ""}, {{"store_suffixes", "none"}}},
    {{"-pp", "pre/", "-TT", "unzip -t"}, {{"path_prefix", "'pre/'"}, {"test_command", "'unzip -t'"}}},
    {{"-j"}, {{"keep_paths", "0"}}},
    {{"-j", "-j-"}, {}},
    {{"-X"}, {{"extra_fields_mode", "0"}}},
    {{"-X-"}, {{"extra_fields_mode", "2"}}},
    {{"-fz"}, {{"zip64_mode", "1"}}},
    {{"-fz-"}, {{"zip64_mode", "0"}}},
    {{"-F"}, {{"fix_mode", "1"}}},
    {{"-FF"}, {{"fix_mode", "2"}}},
    {{"-FI"}, {{"read_fifos", "1"}}},
    {{"-FI", "-FI-"}, {}},
    {{"-FS", "-DF"}, {{"filesync", "1"}, {"difference_mode", "1"}, {"selection_limited", "1"}}},
    {{"-l"}, {{"line_end_mode", "1"}}},
    {{"-ll"}, {{"line_end_mode", "2"}}},
    {{"-r"}, {{"recurse_mode", "1"}}},
    {{"-R"}, {{"recurse_mode", "2"}}},
    {{"-RE"}, {}},
    {{"-sc", "-sd", "-so"}, {{"show_command", "1"}, {"show_debug", "1"}, {"show_options", "1"}}},
    {{"-sf"}, {{"show_files_mode", "1"}}},
    {{"-sf-"}, {{"show_files_mode", "2"}}},
    {{"-su"}, {{"show_files_mode", "3"}}},
    {{"-su-"}, {{"show_files_mode", "4"}}},
    {{"-sU"}, {{"show_files_mode", "5"}}},
    {{"-sU-"}, {{"show_files_mode", "6"}}},
    {{"-@"}, {{"names_from_stdin", "1"}}},
    {{"-fd"}, {{"force_descriptors", "1"}}},
    // Quiet and verbose.
    {{"-q"}, {{"messages_on", "0"}}},
    {{"-q", "-v"}, {{"verbosity", "1"}}},
    {{"-v", "-q"}, {{"messages_on", "0"}}},
    {{"-v", "-v", "-q"}, {{"messages_on", "0"}, {"verbosity", "1"}}},
    {{"-v", "a.zip", "f1"},
     with_archive({{"verbosity", "1"}, {"name_state", "4"}, {"names", "f1"}, {"first_name_position", "3"}})},
    // Displays and dots.
    {{"-db", "-dc", "-du", "-dv", "-dr", "-de", "-dt"},
     {{"display_bytes", "1"}, {"display_counts", "1"}, {"display_usize", "1"}, {"display_volume", "1"},
      {"display_rate", "1"}, {"display_est_to_go", "1"}, {"display_time", "1"}}},
    {{"-db", "-db-", "-dr", "-dr-"}, {}},
    {{"-dd"}, {{"dot_size", "10485760"}, {"dot_blocks", "-1"}}},
    {{"-dd", "-ds", "1m"}, {{"dot_size", "1048576"}, {"dot_blocks", "-1"}}},
    {{"-ds", "1m", "-dd"}, {{"dot_size", "1048576"}, {"dot_blocks", "-1"}}},
    {{"-ds", "1m", "-dd-"}, {{"dot_size", "1048576"}}},
    {{"-ds", "0"}, {{"dot_blocks", "-1"}}},
    {{"-ds", "1000"}, {{"dot_size", "1048576000"}, {"dot_blocks", "-1"}}},
    {{"-ds", "32k"}, {{"dot_size", "32768"}, {"dot_blocks", "-1"}}},
    {{"-ds", "1023"}, {{"dot_size", std::to_string(int64_t{1023} << 20)}, {"dot_blocks", "-1"}}},
    {{"-ds", "32768"}, {{"dot_size", "32768"}, {"dot_blocks", "-1"}}},
    {{"-ds="}, {{"dot_size", "10485760"}, {"dot_blocks", "-1"}}},
    {{"-dg"}, {{"display_globaldots", "1"}, {"dot_size", "10485760"}, {"dot_blocks", "-1"}}},
    {{"-dg", "-dd"}, {{"dot_size", "10485760"}, {"dot_blocks", "-1"}}},
    {{"-dg", "-dg-"}, {{"dot_size", "10485760"}, {"dot_blocks", "-1"}}},
    // Splits.
    {{"-s", "0"}, {{"split_mode", "-1"}}},
    {{"-s", "-"}, {{"split_mode", "-1"}}},
    {{"-s", "100"}, {{"split_size", "104857600"}, {"split_mode", "1"}}},
    {{"-s", "64k"}, {{"split_size", "65536"}, {"split_mode", "1"}}},
    {{"-s", "1023"}, {{"split_size", std::to_string(int64_t{1023} << 20)}, {"split_mode", "1"}}},
    {{"-s", "65536"}, {{"split_size", "65536"}, {"split_mode", "1"}}},
    {{"-s", "0", "-s", "10m"}, {{"split_size", "10485760"}, {"split_mode", "-1"}}},
    {{"-sp", "-s", "10m"}, {{"split_size", "10485760"}, {"split_mode", "2"}, {"force_descriptors", "1"}}},
    {{"-sb", "-sv"}, {{"split_bell", "1"}, {"split_verbose", "1"}}},
    // Dates: 2020-02-30 passes, only month and day ranges are checked.
    {{"-t", "01312020"}, {{"from_date", std::to_string((40u << 25) | (1u << 21) | (31u << 16))}}},
    {{"-tt", "2020-02-30"}, {{"before_date", std::to_string((40u << 25) | (2u << 21) | (30u << 16))}}},
    {{"-t", "1970-06-01"}, {{"from_date", std::to_string(0x00210000)}}},
    // Unicode handling.
    {{"-UN=e"}, {{"escape_unicode", "1"}}},
    {{"-UN=n"}, {{"unicode_mismatch", "3"}}},
    {{"-UN=w"}, {{"unicode_mismatch", "1"}}},
    {{"-UN=I"}, {{"unicode_mismatch", "2"}}},
    {{"-UN=w", "-UN=Q"}, {}},
    {{"-UN", "utf8"}, {{"force_utf8", "1"}}},
    // Passwords.
    {{"-P", "x"}, {{"encryption_password", "'x'"}}},
    {{"-P", "x", "-e"}, {{"encryption_password", "'x'"}}},
    {{"-e", "-P", "x"}, {{"encryption_password", "'x'"}}},
    {{"-e"}, {{"encryption_password", archive_password()}}},
    {{"-P", "", "-e"}, {{"encryption_password", "''"}}},  // a password is set, if empty
    // The archive name and the names.
    {{"a"}, with_archive({{"archive_name", "'a.zip'"}, {"in_path", "'a.zip'"}, {"out_path", "'a.zip'"}})},
    {{"a.zip"}, archive_a},
    {{"dir.d/a"},
     {{"archive_name", "'dir.d/a.zip'"}, {"in_path", "'dir.d/a.zip'"}, {"out_path", "'dir.d/a.zip'"},
      {"name_state", "3"}}},
    {{"-A", "a"},
     {{"adjust_sfx", "1"}, {"archive_name", "'a'"}, {"in_path", "'a'"}, {"out_path", "'a'"}, {"name_state", "3"}}},
    {{"-O", "out", "a.zip", "f1"},
     with_archive({{"out_path", "'out.zip'"}, {"out_path_given", "1"}, {"name_state", "4"}, {"names", "f1"},
                   {"first_name_position", "4"}})},
    {{"a.zip", "f1", "f2", "-q"},
     with_archive({{"messages_on", "0"}, {"name_state", "4"}, {"names", "f1 f2"}, {"first_name_position", "3"}})},
    {{"a.zip", "--", "-x"},
     with_archive({{"double_dash_seen", "1"}, {"name_state", "4"}, {"names", "-x"}, {"first_name_position", "3"}})},
    {{"a.zip", "--", "f", "--"},
     with_archive({{"double_dash_seen", "1"}, {"name_state", "4"}, {"names", "f --"}, {"first_name_position", "3"}})},
    {{"-R", "a.zip", "*.c", "lib/*.h"},
     with_archive({{"recurse_mode", "2"}, {"name_state", "6"}, {"patterns", "R:*.c R:lib/*.h"},
                   {"first_name_position", "3"}})},
    {{"-x", "*.o", "@", "a.zip", "-i=*.c", "f"},
     with_archive({{"selection_limited", "1"}, {"name_state", "4"}, {"names", "f"}, {"first_name_position", "6"},
                   {"patterns", "x=*.o i=*.c"}, {"include_patterns", "1"}})},
    {{"-j", "-x", "./d/*.o", "@", "a.zip"},
     with_archive({{"keep_paths", "0"}, {"patterns", "x=d/*.o"}})},
};

// The date rows pack the year minus 1980, the month and the day from bits 25, 21 and 16 upward.
// For example, 01312020 gives (40<<25)|(1<<21)|(31<<16).
INSTANTIATE_TEST_SUITE_P(Table, SettingsCases, ::testing::ValuesIn(settings_cases));

// A run with the given words; the captured report must be the whole text.
struct failure_case {
    std::vector<std::string> words;
    int code;
    std::string messages;
};

void PrintTo(const failure_case &c, std::ostream *out) { *out << quoted_words(c.words); }

class FailureCases : public ::testing::TestWithParam<failure_case> {};

// A failing run must end before the probe fires. The report is compared as the whole captured
// text, warnings included.
TEST_P(FailureCases, CodeAndReport) {
    const failure_case &c = GetParam();
    const run_result r = run_words(c.words);
    EXPECT_EQ(r.code, c.code);
    EXPECT_EQ(r.messages, c.messages);
    EXPECT_TRUE(seen.empty()) << "the run ended inside the option loop";
}

// Every row whose report is built here expects code 16. The report starts with a newline.
std::string bad_args(const std::string &why) { return "\nzip error: Invalid command arguments (" + why + ")\n"; }
// Warnings are indented eight spaces and come before the final error, as in the -ds k5 and -s
// 123456789 rows.
std::string warning(const std::string &text) { return "        zip warning: " + text + "\n"; }

// Parser failures come first, then those the option loop raises while acting on options. -Z b ends
// with 19 and its own report. A missing pattern file ends with 18, with the I/O error line first.
const failure_case failure_cases[] = {
    // The parser.
    {{"-K"}, 16, bad_args("short option 'K' not supported")},
    {{"-qK"}, 16, bad_args("short option 'K' not supported")},
    {{"--temp-path-"}, 16, bad_args("option 'temp-path' (dir to use for temp archive) not negatable")},
    {{"--=x"}, 16, bad_args("long option '' ambiguous")},
    {{"a.zip", "-x"}, 16, bad_args("option 'x' (exclude files matching patterns) requires a value")},
    {{"-5-"}, 16, bad_args("option '5' (compress 5) not negatable")},
    {{"-dt-"}, 16, bad_args("option 'dt' (display time start each entry) not negatable")},
    {{"--quiet-"}, 16, bad_args("option 'quiet' (quiet) not negatable")},
    {{"a.zip", "-b"}, 16, bad_args("option 'b' (dir to use for temp archive) requires a value")},
    {{"--temp-path"}, 16, bad_args("option 'temp-path' (dir to use for temp archive) requires a value")},
    {{"--log"}, 16, bad_args("long option 'log' ambiguous")},
    {{"--disp"}, 16, bad_args("long option 'disp' ambiguous")},
    {{"--nothing-"}, 16, bad_args("long option 'nothing' not supported")},
    {{"--quiet=1"}, 16, bad_args("option 'quiet' (quiet) does not allow a value")},
    // The option loop.
    {{"-u", "-f"}, 16, bad_args("specify just one action")},
    {{"-u", "-u"}, 16, bad_args("specify just one action")},
    {{"-r", "-R"}, 16, bad_args("do not specify both -r and -R")},
    {{"-R", "-r"}, 16, bad_args("do not specify both -r and -R")},
    {{"-mm"}, 16, bad_args("-mm not supported, Must_Match is -MM")},
    {{"-Y", "x"}, 16, bad_args("Option -Y (--encryption-method):  not yet implemented")},
    {{"-cd", "dir"}, 16, bad_args("no such option ID: 261")},
    {{"-ds", "k5"}, 16,
     warning("Unable to read number (must start with digit): k5") +
         bad_args("option -ds (--dot-size) has bad size:  'k5'")},
    {{"-ds", "10000"}, 16, bad_args("dot size must be at least 32 KB:  '10000'")},
    {{"-ds", "1024"}, 16, bad_args("dot size must be at least 32 KB:  '1024'")},
    {{"-ds", "32767"}, 16, bad_args("dot size must be at least 32 KB:  '32767'")},
    {{"-s", "1024"}, 16, bad_args("minimum split size is 64 KB:  '1024'")},
    {{"-s", "12k3"}, 16, bad_args("bad split size:  '12k3'")},
    {{"-s", "123456789"}, 16,
     warning("Number too long to read (8 characters max): 123456789") + bad_args("bad split size:  '123456789'")},
    {{"-s", "9999999t"}, 16, bad_args("bad split size:  '9999999t'")},
    {{"-s", "65535"}, 16, bad_args("minimum split size is 64 KB:  '65535'")},
    {{"-s", "2000"}, 16, bad_args("minimum split size is 64 KB:  '2000'")},
    {{"-t", "13012020"}, 16, bad_args("invalid date entered for -t option - use mmddyyyy or yyyy-mm-dd")},
    {{"-tt", "2020-01-32"}, 16, bad_args("invalid date entered for -tt option - use mmddyyyy or yyyy-mm-dd")},
    {{"-t", "soon"}, 16, bad_args("invalid date entered for -t option - use mmddyyyy or yyyy-mm-dd")},
    {{"-UN=utf-8"}, 16,
     warning("-UN must be Quit, Warn, Ignore, No, Escape, or UTF8: utf-8") + bad_args("-UN (unicode) bad value")},
    {{"-Z", "b"}, 19, "\nzip error: Not supported (Compression method bzip2 not enabled)\n"},
    {{"-Z", "lzma"}, 16,
     warning("valid compression methods are:  store, deflate)") +
         warning("unknown compression method found:  lzma") +
         bad_args("Option -Z (--compression-method):  unknown method")},
    {{"--", "a.zip", "f1"}, 16, bad_args("can't use -- before archive name")},
    {{"-x", "@", "a.zip"}, 16, bad_args("missing file after @")},
    {{"-x", "@/nonexistent/patterns", "a.zip"}, 18,
     "zip I/O error: No such file or directory\nzip error: File not found or no read permission "
     "(x pattern file '@/nonexistent/patterns')\n"},
};

INSTANTIATE_TEST_SUITE_P(Table, FailureCases, ::testing::ValuesIn(failure_cases));

// -p leaves only a warning, ends with 0, and the archive name after it is still taken.
TEST(OptionLoop, DeprecatedPathOptionOnlyWarns) {
    const run_result r = run_words({"-p", "a.zip"});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.messages, warning("-p (include path) is deprecated.  Use -j- instead"));
    EXPECT_EQ(seen.at("archive_name"), "'a.zip'");
}

// The debug line shows the name after .zip has been added to 'a'.
TEST(OptionLoop, DebugNamesTheArchive) {
    const run_result r = run_words({"-sd", "a"});
    EXPECT_EQ(r.messages, "sd: Zipfile name 'a.zip'\n");
}

struct shown_case {
    std::vector<std::string> words;
    std::string shown;
};

void PrintTo(const shown_case &c, std::ostream *out) { *out << quoted_words(c.words); }

class PasswordMask : public ::testing::TestWithParam<shown_case> {};

// Every -P value is masked as eight asterisks, whether attached (-Psecret, -qP=secret,
// --password=secret) or given as its own word, while a -b value shows as is. Options are shown
// before the archive name and the names, and -x patterns are closed with @.
TEST_P(PasswordMask, NoDisplayOfTheWordsShowsThePassword) {
    run_words(GetParam().words);
    EXPECT_EQ(seen.at("shown"), GetParam().shown);
}

const shown_case shown_cases[] = {
    {{"-P", "secret", "a.zip"}, "zip -P ******** a.zip"},
    {{"a.zip", "f1", "-P", "secret", "f2"}, "zip -P ******** a.zip f1 f2"},
    {{"a.zip", "-Psecret", "-q"}, "zip -P******** -q a.zip"},
    {{"-qP=secret", "a.zip"}, "zip -qP=******** a.zip"},
    {{"a.zip", "f", "--password=secret"}, "zip --password=******** a.zip f"},
    {{"a.zip", "f", "--pass", "secret", "-x", "p1", "p2"}, "zip --pass ******** -x p1 p2 @ a.zip f"},
    {{"-P", "one", "a.zip", "-P", "two"}, "zip -P ******** -P ******** a.zip"},
    {{"-qP", "secret", "a.zip"}, "zip -qP ******** a.zip"},
    {{"a.zip", "f", "-qP", "secret"}, "zip -qP ******** a.zip f"},
    {{"a.zip", "--password", "secret"}, "zip --password ******** a.zip"},
    {{"-b", "secret", "a.zip"}, "zip -b secret a.zip"},
};

INSTANTIATE_TEST_SUITE_P(Table, PasswordMask, ::testing::ValuesIn(shown_cases));

// A run that follows runs with many options set must see exactly what a run
// in a fresh process sees.
TEST(OptionLoop, RunAfterRunsMatchesAFreshProcess) {
    // This run sets only -9, so any setting left behind by the runs before it would show in its
    // fields.
    const std::vector<std::string> later = {"-9", "b.zip", "g1"};
    // Both earlier runs set many options at once, including patterns, password, splits, logging,
    // an output path and a date.
    run_words({"-de", "-dr", "-dt", "-DF", "-FS", "-pp", "p/", "-P", "pw", "-s", "1g", "-dd", "-q", "-j",
               "-X", "-UN=e", "-x", "*.o", "-i", "*.c", "-O", "out", "-lf", "l.log", "-TT", "t", "-b", "tmp",
               "-t", "2020-01-01", "-n", ".x", "-sU-", "-R", "a.zip", "f1", "f2"});
    run_words({"-u", "-Z", "store", "-fz-", "-e", "-sd", "c.zip", "--", "h1"});
    run_words(later);
    const field_map after_runs = seen;

    // The child sends its fields as key=value lines through a pipe. The parent flattens its own
    // map the same way, and std::map ordering makes the two texts comparable.
    int pipe_fds[2];
    ASSERT_EQ(pipe(pipe_fds), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    // _exit skips the process's atexit handlers and gtest's shutdown. The exit status tells
    // whether the whole text was written.
    if (child == 0) {
        close(pipe_fds[0]);
        run_words(later);
        std::string flat;
        for (const auto &[k, v] : seen) flat += k + "=" + v + "\n";
        const ssize_t n = write(pipe_fds[1], flat.data(), flat.size());
        _exit(n == static_cast<ssize_t>(flat.size()) ? 0 : 1);
    }
    // Closing the parent's write end lets read return 0 once the child has exited. Otherwise the
    // loop would never see end of file.
    close(pipe_fds[1]);
    std::string fresh;
    char buffer[4096];
    for (ssize_t n; (n = read(pipe_fds[0], buffer, sizeof buffer)) > 0;) fresh.append(buffer, static_cast<size_t>(n));
    close(pipe_fds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    // A failed or short write in the child is reported here rather than as a field mismatch.
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    std::string flat;
    for (const auto &[k, v] : after_runs) flat += k + "=" + v + "\n";
    EXPECT_EQ(flat, fresh);
}

}  // namespace

namespace {

// Runs with standard input reading the given text.
run_result run_with_stdin(const std::vector<std::string> &words, const std::string &input) {
    // The text goes into a temporary file, rewound to its start, which then replaces descriptor 0.
    // The real input is kept with dup and restored after the run.
    char path[] = "/tmp/option_loop_stdin_XXXXXX";
    const int fd = mkstemp(path);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(write(fd, input.data(), input.size()), static_cast<ssize_t>(input.size()));
    lseek(fd, 0, SEEK_SET);
    // Unlinking at once leaves the file reachable only through the open descriptor, so nothing
    // stays behind in /tmp.
    unlink(path);
    const int saved = dup(STDIN_FILENO);
    dup2(fd, STDIN_FILENO);
    close(fd);
    // Clears any end-of-file or error flag that stdin's FILE kept from earlier reads. It is done
    // both before the run and after the real input is back.
    clearerr(stdin);
    const run_result r = run_words(words);
    dup2(saved, STDIN_FILENO);
    close(saved);
    clearerr(stdin);
    return r;
}

// Names read from standard input come before the command-line name g1. CR LF endings and blank
// lines are dropped, the space inside 'f 2' is kept, and the last line is read without a final
// newline.
TEST(NamesFromStdin, ReadWhenTheArchiveNameIsTakenBeforeOtherNames) {
    const run_result r = run_with_stdin({"-@", "a.zip", "g1"}, "\r\nf1\r\n\nf 2\nf3");
    EXPECT_EQ(r.code, 0) << r.messages;
    EXPECT_EQ(seen.at("names"), "f1 f 2 f3 g1");
    EXPECT_EQ(seen.at("names_from_stdin"), "0");
    EXPECT_EQ(seen.at("name_state"), "4");
    EXPECT_EQ(seen.at("first_name_position"), "0");
}

// Under -R the lines read become patterns ahead of the command-line ones, and no plain names
// remain.
TEST(NamesFromStdin, WithRecursionTheyArePatterns) {
    const run_result r = run_with_stdin({"-R", "-@", "a.zip", "*.h"}, "*.c\n");
    EXPECT_EQ(r.code, 0) << r.messages;
    EXPECT_EQ(seen.at("patterns"), "R:*.c R:*.h");
    EXPECT_EQ(seen.at("names"), "");
    EXPECT_EQ(seen.at("name_state"), "6");
}

// 9000 bytes is the longest line accepted. One byte more ends the run with code 16 instead of
// splitting the line or dropping it.
TEST(NamesFromStdin, AnOverlongLineEndsTheRunInsteadOfDroppingTheRest) {
    const run_result ok = run_with_stdin({"-@", "a.zip"}, "f1\n" + std::string(9000, 'n') + "\nf2\n");
    EXPECT_EQ(ok.code, 0) << ok.messages;
    EXPECT_EQ(seen.at("names"), "f1 " + std::string(9000, 'n') + " f2");
    const run_result r = run_with_stdin({"-@", "a.zip"}, "f1\n" + std::string(9001, 'n') + "\nf2\n");
    EXPECT_EQ(r.code, 16);
    EXPECT_NE(r.messages.find("zip error: Invalid command arguments (name or pattern line longer than 9000 bytes)"),
              std::string::npos)
        << r.messages;
}

// A path that opens but cannot be read, here a directory, gives code 11: the I/O error, then the
// read failure report.
TEST(PatternFiles, AFileThatCannotBeReadEndsTheRun) {
    const run_result r = run_words({"-x", "@/tmp", "a.zip"});
    EXPECT_EQ(r.code, 11);
    EXPECT_NE(r.messages.find("zip I/O error: Is a directory"), std::string::npos) << r.messages;
    EXPECT_NE(r.messages.find("zip error: Input file read failure (reading names or patterns)"), std::string::npos)
        << r.messages;
}

// CR LF endings are stripped and the empty line yields no pattern. The lone @ closes the -x list
// before the archive name.
TEST(PatternFiles, EveryNonEmptyLineIsOnePattern) {
    char path[] = "/tmp/option_loop_patterns_XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    const std::string lines = "*.o\r\n\r\n*.a\n";
    ASSERT_EQ(write(fd, lines.data(), lines.size()), static_cast<ssize_t>(lines.size()));
    close(fd);
    const run_result r = run_words({"-x", std::string("@") + path, "@", "a.zip"});
    unlink(path);
    EXPECT_EQ(r.code, 0) << r.messages;
    EXPECT_EQ(seen.at("patterns"), "x=*.o x=*.a");
}

}  // namespace
