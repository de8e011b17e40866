// Name selection over one fixture tree: a command line in, the found list,
// the code and the messages out; then the patterns, the entry marks and
// the duplicate check on their own.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "archive/entry_list.h"
#include "engine.h"
#include "frame/run_frame.h"
#include "frame/run_state.h"
#include "phases/run_phases.h"
#include "selection/name_selection.h"
#include "support/message_capture.h"
#include "support/scratch_dir.h"

namespace {

// The tree every case walks, from its top:
//   src/main.c src/main.h src/test.c src/lib/main.c   a/f  b/f
//   loop/self -> .  (a directory link back to its own directory)
//   pipes/fifo      (a named pipe)
//   arch.zip        (the archive, inside the walked tree)
//   patterns.lst    (CR-LF lines and empty lines)
class fixture_tree {
public:
    // Each file is created holding its own relative path as its text. A failed mkfifo only records
    // a failure and the rest of the tree is still built, so the cases that do not touch the pipe
    // still run.
    fixture_tree() {
        namespace fs = std::filesystem;
        for (const char *dir : {"src/lib", "a", "b", "loop", "pipes"}) fs::create_directories(dir_.path(dir));
        for (const char *file : {"src/main.c", "src/main.h", "src/test.c", "src/lib/main.c", "a/f", "b/f"})
            dir_.write(file, file);
        dir_.write("arch.zip", "not read by these cases");
        dir_.write("patterns.lst", "\r\n*.h\r\n\r\n*/lib/*\r\n");
        // The link target "." is relative, so it resolves inside loop/. Following loop/self
        // therefore lands in loop again, which the loop cases with and without -y depend on.
        fs::create_directory_symlink(".", dir_.path("loop/self"));
        if (mkfifo(dir_.path("pipes/fifo").c_str(), 0600) != 0) ADD_FAILURE() << "mkfifo";
    }
    std::string top() const { return dir_.path(); }

private:
    // The scratch directory, and the whole tree with it, is removed when the fixture_tree goes out
    // of scope. Each TEST therefore builds its own tree.
    scratch_dir dir_;
};

struct walk_result {
    int code = 0;
    std::vector<std::string> found;  // sorted: the directory order is the system's
    std::string messages;
};

// walk_the_names takes no arguments, so it reaches the capture stream and the found names only
// through these two globals. walk_in resets them before each run and reads them after it.
std::FILE *probe_messages = nullptr;
std::vector<std::string> probe_found;

// What the update run does with the names: walk each, -R from ".", then
// the duplicate check.
void walk_the_names() {
    // Sends the run's messages to the tmpfile walk_in opened, so everything from here on ends up
    // in walk_result.messages.
    run.frame.message_stream = probe_messages;
    // The pattern table is built only when -i, -x or -R filters were given, and it is built before
    // any walk_path call. With no filters, PatternDecisions row 0 shows that every name is
    // selected.
    if (!run.names.filter_list.empty()) build_pattern_table();
    for (const std::string &name : run.names.command_line_names) {
        // walk_path returning -1 means the name matched nothing: the run only warns and goes on,
        // so the "nothing.here" case still exits with 0. Any other nonzero result is an engine
        // code and ends the run through engine_fail.
        const int result = walk_path(name.c_str());
        if (result == -1) emit_warning("name not matched: ", name.c_str());
        else if (result != 0) engine_fail(static_cast<engine_code>(result), name.c_str());
    }
    // With -R, the tree below "." is walked after the command-line names, and those names act as
    // patterns. Here a -1 result is passed over silently.
    if (run.settings.recurse_mode == recursion::patterns_from_here) {
        const int result = walk_path(".");
        if (result != 0 && result != -1) engine_fail(static_cast<engine_code>(result), "-R");
    }
    // The duplicate check runs only after every name is found, because two different disk paths
    // can store the same name. The -j case over a/f and b/f expects this failure to give exit code
    // 16.
    const int duplicates = check_duplicate_names();
    if (duplicates == code_parms) engine_fail(code_parms, "cannot repeat names in zip file");
    // The disk names are copied before end_run so that walk_in can still read them after
    // engine_main returns.
    for (const found_file &record : run.names.found_list) probe_found.push_back(record.disk_name);
    end_run(code_ok);
}

// Runs one command line as "zip" followed by the words, from inside top. The probe is set only for
// this one engine_main call, and the working directory is restored before the messages are read.
walk_result walk_in(const std::string &top, std::vector<std::string> words) {
    walk_result result;
    probe_messages = std::tmpfile();
    probe_found.clear();
    const std::string before = std::filesystem::current_path();
    std::filesystem::current_path(top);
    words.insert(words.begin(), "zip");
    std::vector<char *> vector;
    // The argv pointers point into the strings in words, so words has to stay alive until
    // engine_main returns. The null pointer pushed after them ends argv the way main's argv is
    // ended.
    for (std::string &word : words) vector.push_back(word.data());
    vector.push_back(nullptr);
    run_phase_probe = walk_the_names;
    result.code = engine_main(static_cast<int>(words.size()), vector.data());
    run_phase_probe = nullptr;
    std::filesystem::current_path(before);
    result.messages = stream_text(probe_messages);
    std::fclose(probe_messages);
    result.found = probe_found;
    std::sort(result.found.begin(), result.found.end());
    return result;
}

// Joins the names with single blanks and no leading blank. An empty list gives "", which equals a
// case's found text of "".
std::string joined(const std::vector<std::string> &names) {
    std::string out;
    for (const std::string &name : names) out += (out.empty() ? "" : " ") + name;
    return out;
}

struct walk_case {
    std::vector<std::string> words;
    int code;
    const char *found;      // sorted, blank-separated
    const char *message;    // a text the messages hold ("" for none expected)
    const char *no_message; // a text they must not hold
};

TEST(NameSelection, CommandLinesOverTheFixtureTree) {
    const fixture_tree tree;
    // Directories carry a trailing "/" and no name has a "./" prefix. There is no entry for "."
    // itself, and arch.zip, loop/self and pipes/fifo are all left out.
    const std::string all_below_dot =
        "a/ a/f b/ b/f loop/ patterns.lst pipes/ src/ src/lib/ src/lib/main.c src/main.c src/main.h src/test.c";
    const walk_case cases[] = {
        {{"arch.zip", "src/main.c"}, 0, "src/main.c", "", "warning"},
        {{"-r", "arch.zip", "src"}, 0, "src/ src/lib/ src/lib/main.c src/main.c src/main.h src/test.c", "", ""},
        // -x before and after the archive name both exclude.
        {{"-x", "*.h", "-r", "arch.zip", "src", "-x", "*test*"}, 0, "src/ src/lib/ src/lib/main.c src/main.c", "",
         ""},
        {{"-r", "arch.zip", "src", "-i", "*.c"}, 0, "src/lib/main.c src/main.c src/test.c", "", ""},
        {{"-i", "*.c", "-x", "*test*", "-r", "arch.zip", "src"}, 0, "src/lib/main.c src/main.c", "", ""},
        // -R patterns see as many last components as they have.
        {{"-R", "arch.zip", "*.c"}, 0, "src/lib/main.c src/main.c src/test.c", "", ""},
        {{"-R", "arch.zip", "lib/*.c"}, 0, "src/lib/main.c", "", ""},
        // "." has no entry and its children no "./"; the archive, the loop
        // and the pipe are passed over with their messages.
        {{"-v", "-r", "arch.zip", "."}, 0, all_below_dot.c_str(), "file matches zip file -- skipping", "./"},
        {{"-r", "arch.zip", "."}, 0, all_below_dot.c_str(), "ignoring FIFO (Named Pipe) - use -FI to read: pipes/fifo",
         "arch.zip"},
        {{"arch.zip", "/"}, 5, "", "empty name without -j or -r", ""},
        {{"-j", "arch.zip", "a/f", "b/f"}, 16, "", "this may be a result of using -j", ""},
        {{"arch.zip", "a/f", "b/f"}, 0, "a/f b/f", "", "repeated"},
        {{"arch.zip", "src/main.c", "src/main.c"}, 0, "src/main.c", "", "repeated"},
        {{"-r", "arch.zip", "src/lib", "src/lib/main.c"}, 0, "src/lib/ src/lib/main.c", "", "repeated"},
        // A directory link back into the walk is not followed round.
        {{"-r", "arch.zip", "loop"}, 0, "loop/", "directory already being walked (link loop?), skipping: loop/self",
         ""},
        {{"-r", "-y", "arch.zip", "loop"}, 0, "loop/ loop/self", "", "loop?"},
        {{"arch.zip", "pipes/fifo"}, 0, "", "ignoring FIFO (Named Pipe) - use -FI to read: pipes/fifo", ""},
        {{"-FI", "arch.zip", "pipes/fifo"}, 0, "pipes/fifo", "Reading FIFO (Named Pipe): pipes/fifo", ""},
        {{"-i", "@patterns.lst", "-r", "arch.zip", "src"}, 0, "src/lib/ src/lib/main.c src/main.h", "", ""},
        {{"arch.zip", "nothing.here"}, 0, "", "name not matched: nothing.here", ""},
        {{"-D", "-r", "arch.zip", "src/lib"}, 0, "src/lib/main.c", "", ""},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const walk_case &c = cases[i];
        // The trace names the case index and its words, so a failure shows which command line
        // produced it.
        SCOPED_TRACE("case " + std::to_string(i) + ": " + joined(c.words));
        const walk_result result = walk_in(tree.top(), c.words);
        EXPECT_EQ(result.code, c.code) << result.messages;
        EXPECT_EQ(joined(result.found), c.found);
        // An empty message or no_message text means nothing is checked for it.
        if (*c.message) {
            EXPECT_NE(result.messages.find(c.message), std::string::npos) << result.messages;
        }
        if (*c.no_message) {
            EXPECT_EQ(result.messages.find(c.no_message), std::string::npos) << result.messages;
        }
    }
}

TEST(NameSelection, DuplicateStoredNamesWarnWithBothPaths) {
    const fixture_tree tree;
    const walk_result result = walk_in(tree.top(), {"-j", "arch.zip", "a/f", "b/f"});
    // "        zip warning:" is 8 blanks plus 12 characters, so continuation lines start at column
    // 21. "first" then begins at 23 and "second" at 22; both end at 27, which lines up the two
    // "full name:" labels.
    const std::string indent(21, ' ');
    EXPECT_NE(result.messages.find("        zip warning:   first full name: a/f\n" + indent +
                                   " second full name: b/f\n" + indent + "name in zip file repeated: f\n" + indent +
                                   "this may be a result of using -j\n"),
              std::string::npos)
        << result.messages;
}

// Patterns and archive entries, without a walk.
class entry_selection_test : public message_capture_test {
protected:
    // All the patterns are added first and the table is built once afterwards, so pattern_filter
    // sees them all together.
    void add_patterns(std::vector<std::pair<char, const char *>> patterns) {
        for (auto [kind, pattern] : patterns) add_filter(kind, pattern);
        build_pattern_table();
    }
    // All four name fields get the same text. A Unicode name also gets a display form with a "#U"
    // prefix, which the "Escaped Unicode" message check looks for. The returned reference is used
    // at once, before the next entry is added.
    zip_entry &add_entry(const std::string &name, std::optional<std::string> unicode = std::nullopt) {
        zip_entry &entry = run.entries.entry_list.emplace_back();
        entry.stored_name = entry.external_name = entry.display_name = entry.disk_name = name;
        entry.unicode_name = unicode;
        if (unicode) entry.unicode_display_name = "#U" + *unicode;
        return entry;
    }
    // Returns the stored names of the entries marked act, in list order, separated by blanks.
    std::string marked() {
        std::string out;
        for (const zip_entry &entry : run.entries.entry_list)
            if (entry.mark == entry_mark::act) out += (out.empty() ? "" : " ") + entry.stored_name;
        return out;
    }
};

TEST_F(entry_selection_test, PatternDecisions) {
    struct row {
        std::vector<std::pair<char, const char *>> patterns;
        const char *name;
        int selected;
    };
    const row rows[] = {
        {{}, "anything", 1},
        {{{'i', "*.c"}, {'x', "test*"}}, "main.c", 1},
        {{{'i', "*.c"}, {'x', "test*"}}, "test.c", 0},
        {{{'i', "*.c"}, {'x', "test*"}}, "main.h", 0},
        {{{'R', "*.c"}}, "src/lib/main.c", 1},
        {{{'R', "*.c"}}, "main.h", 0},
        {{{'R', "lib/*.c"}}, "src/lib/main.c", 1},
        {{{'R', "lib/*.c"}}, "src/main.c", 0},
        {{{'R', "lib/*.c"}}, "main.c", 0},
        {{{'x', "*.o"}, {'x', "*.a"}}, "x.a", 0},
        {{{'i', "*.c"}, {'R', "src/*"}}, "src/x.c", 1},
        {{{'i', "*.c"}, {'R', "src/*"}}, "lib/x.c", 0},
    };
    for (size_t i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE("row " + std::to_string(i));
        // The selection state is reset for each row so that patterns from earlier rows do not pile
        // up.
        run.names = name_selection_state{};
        add_patterns(rows[i].patterns);
        EXPECT_EQ(pattern_filter(rows[i].name), rows[i].selected);
    }
}

// A name that is not on disk is used as a pattern over the archive entries. The result is 0 when
// any entry matched and -1 when none did. The warning is left to the caller, as in walk_the_names.
TEST_F(entry_selection_test, MissingNameIsAPatternOverTheEntries) {
    add_entry("a.txt");
    add_entry("b.txt");
    add_entry("c.dat");
    sort_entry_lookups();
    EXPECT_EQ(walk_path("/nonexistent-dir-for-this-test/*.txt"), -1);
    EXPECT_EQ(walk_path("*.txt"), 0);
    EXPECT_EQ(marked(), "a.txt b.txt");
    EXPECT_EQ(walk_path("*.zzz"), -1);
    EXPECT_EQ(message_text().find("warning"), std::string::npos);
}

// b.txt starts out marked act, but the "b*" exclusion clears that mark. With verbosity 1, both
// decisions are printed in entry order.
TEST_F(entry_selection_test, ExcludedMatchesAreMarkedOffAndShownWithVerbose) {
    run.settings.verbosity = 1;
    add_patterns({{'x', "b*"}});
    add_entry("a.txt");
    add_entry("b.txt").mark = entry_mark::act;
    EXPECT_EQ(walk_path("*.txt"), 0);
    EXPECT_EQ(marked(), "a.txt");
    EXPECT_EQ(message_text(), "zip diagnostic: including a.txt\nzip diagnostic: excluding b.txt\n");
}

// "odd" is selected through its Unicode name, not its stored name. "-" can never select entries:
// it returns -1 and warns about stdin.
TEST_F(entry_selection_test, SelectArchiveEntriesByStoredAndUnicodeName) {
    run.settings.verbosity = 1;
    add_entry("x1.c");
    add_entry("odd", std::string("caf\xc3\xa9.c"));
    add_entry("y.h");
    EXPECT_EQ(select_archive_entries("*.c"), 0);
    EXPECT_EQ(marked(), "x1.c odd");
    EXPECT_NE(message_text().find("     Escaped Unicode:  #Ucaf\xc3\xa9.c\n"), std::string::npos);
    EXPECT_EQ(select_archive_entries("*.zzz"), -1);
    EXPECT_EQ(select_archive_entries("-"), -1);
    EXPECT_NE(message_text().find("zip warning: Cannot select stdin when selecting archive entries"),
              std::string::npos);
}

TEST_F(entry_selection_test, FileWithAnEntrysNameMarksTheEntryInsteadOfBeingAdded) {
    scratch_dir dir;
    const std::string path = dir.write("f.txt", "x");
    // The stored name of an absolute path is the path without its leading slash, so this entry has
    // exactly the name the file would get.
    const std::string stored = path.substr(1);  // no leading slash
    add_entry(stored);
    add_entry("other");
    sort_entry_lookups();
    // The file is not added to found_list. Instead it marks the entry with the same name and
    // replaces that entry's disk_name with the path on disk.
    EXPECT_EQ(add_found_file(path.c_str()), 0);
    EXPECT_TRUE(run.names.found_list.empty());
    EXPECT_EQ(marked(), stored);
    EXPECT_EQ(run.entries.entry_list.front().disk_name, path);
}

TEST_F(entry_selection_test, FoundRecordsLeaveInConstantTimeAndInOrder) {
    scratch_dir dir;
    for (const char *name : {"1", "2", "3"}) add_found_file(dir.write(name, name).c_str());
    auto second = std::next(run.names.found_list.begin());
    // remove_found returns the record that followed the removed one, here the one for "3". The
    // remaining records keep their order.
    auto after = remove_found(second);
    ASSERT_NE(after, run.names.found_list.end());
    EXPECT_EQ(after->disk_name, dir.path("3"));
    EXPECT_EQ(run.names.found_list.size(), 2u);
    EXPECT_EQ(run.names.found_list.front().stored_name, dir.path("1").substr(1));
}

}  // namespace
