// Test support for the archive reader and entry copying: the archives made
// at build time (reader_fixtures.py), a run set up to read one, and the
// entries as the independent reader saw them.
#pragma once
#include "archive/archive_reader.h"
#include "frame/run_exit.h"
#include "frame/run_state.h"
#include "support/message_capture.h"
#include "support/scratch_dir.h"

#include <clocale>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

inline std::string fixture_path(const std::string &name) { return std::string(READER_FIXTURES_DIR) + "/" + name; }

// An entry as zipfile reads it.
struct manifest_entry {
    std::string name;
    uint64_t crc, compressed_size, size, header_offset;
    uint16_t flags;
};

inline std::string from_hex(const std::string &hex) {
    std::string bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}

// Entries of every archive in manifest.txt, in directory order.
inline std::map<std::string, std::vector<manifest_entry>> read_manifest() {
    std::map<std::string, std::vector<manifest_entry>> archives;
    std::ifstream in(fixture_path("manifest.txt"));
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string archive, name;
        manifest_entry entry{};
        fields >> archive >> name >> entry.crc >> entry.compressed_size >> entry.size >> entry.header_offset >>
            entry.flags;
        entry.name = from_hex(name);
        archives[archive].push_back(entry);
    }
    return archives;
}

class reader_test : public message_capture_test {
protected:
    void SetUp() override {
        message_capture_test::SetUp();
        saved_utf8_locale = utf8_locale;
        utf8_locale = 0;
        ASSERT_NE(std::setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
    }
    void TearDown() override {
        if (answers != nullptr)
            std::fclose(answers);
        run.frame.prompt_input = stdin;
        run = run_state{};
        std::setlocale(LC_CTYPE, "C");
        utf8_locale = saved_utf8_locale;
        message_capture_test::TearDown();
    }

    // A new run with no messages yet.
    void fresh_run() {
        run = run_state{};
        std::fclose(messages);
        messages = std::tmpfile();
        run.frame.message_stream = messages;
    }

    // Sets the run to read path, writing elsewhere (as with -O) unless
    // in_place.
    void name_archive(const std::string &path, bool in_place = false) {
        run.settings.archive_name = path;
        run.settings.in_path = path;
        run.settings.out_path = in_place ? path : path + ".out";
    }

    // Answers for the run's prompts; none at all is a closed input.
    void answer_prompts(const std::string &text) {
        if (answers != nullptr)
            std::fclose(answers);
        answers = std::tmpfile();
        std::fputs(text.c_str(), answers);
        std::rewind(answers);
        run.frame.prompt_input = answers;
    }

    // scanzipf_reg's result, or the code a failure ended the run with.
    int read_archive() {
        try {
            return scanzipf_reg();
        } catch (const run_exit &exit) {
            return 1000 + exit.code;
        }
    }

    std::vector<const zip_entry *> entries() {
        std::vector<const zip_entry *> list;
        for (const zip_entry &entry : run.entries.entry_list)
            list.push_back(&entry);
        return list;
    }

    std::FILE *answers = nullptr;
    int saved_utf8_locale = 0;
};
