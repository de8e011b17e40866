/*
 * Tests for reading an archive split across several files: how split file names are formed, and
 * the prompt shown when a split is missing and how each answer changes the run. They also cover
 * copying entry data that runs from one split into the next, and the -FF search for a data
 * descriptor after an entry's data. Prompt answers are fed in through answer_prompts. The copy
 * tests write to a temporary file set as the output archive stream, so the bytes written can be
 * compared exactly.
 */
#include "archive/input_splits.h"
#include "archive/reader_support.h"

#include <filesystem>
#include <zlib.h>

namespace {

class input_splits_test : public reader_test {
protected:
    // The answer to the prompt for split 0, and what it wrote.
    split_answer ask(const std::string &typed) {
        answer_prompts(typed);
        return ask_split_read_path(0);
    }
    scratch_dir scratch;
};

TEST_F(input_splits_test, names_the_splits_after_the_archive) {
    // With three splits, splits 0 and 1 take .z01 and .z02 and the last keeps the archive's own
    // .zip name.
    run.reader.input_split_total = 3;
    EXPECT_EQ(input_split_path("dir/arc.zip", 0), "dir/arc.z01");
    EXPECT_EQ(input_split_path("dir/arc.zip", 1), "dir/arc.z02");
    EXPECT_EQ(input_split_path("dir/arc.zip", 2), "dir/arc.zip");
    // The number widens past two digits when needed: split 99 of 200 becomes .z100.
    run.reader.input_split_total = 200;
    EXPECT_EQ(input_split_path("arc.zip", 99), "arc.z100");
    // A name shorter than the three characters replaced.
    EXPECT_EQ(input_split_path("ab", 0), "z01");
    // A split number that cannot be named ends the run by throwing run_exit with code_big.
    try {
        input_split_path("arc.zip", 99999);
        ADD_FAILURE() << "no failure";
    } catch (const run_exit &exit) {
        EXPECT_EQ(exit.code, code_big);
    }
}

TEST_F(input_splits_test, the_menu_offers_what_the_fix_mode_allows) {
    struct menu_case {
        archive_fix fix;
        bool skip, end;
    };
    // Skipping a split is offered from -F on, and the two end-of-archive choices only under -FF.
    for (const menu_case &row : {menu_case{archive_fix::none, false, false}, menu_case{archive_fix::fix, true, false},
                                 menu_case{archive_fix::fix_harder, true, true}}) {
        fresh_run();
        run.settings.fix_mode = row.fix;
        run.settings.in_path = scratch.path("arc.zip");
        run.reader.input_split_total = 2;
        // An answer line beginning "Quit" is taken as quit.
        EXPECT_EQ(ask("Quit now\n"), split_answer::quit);
        const std::string text = message_text();
        EXPECT_NE(text.find("Could not find:\n  " + scratch.path("arc.z01") + "\n"), std::string::npos);
        EXPECT_NE(text.find("\nHit c      (change path to where this split file is)"), std::string::npos);
        EXPECT_NE(text.find("\n    q      (abort archive - quit)"), std::string::npos);
        EXPECT_EQ(text.find("(skip this split)") != std::string::npos, row.skip) << text;
        EXPECT_EQ(text.find("(end this archive - no more splits)") != std::string::npos, row.end) << text;
        EXPECT_EQ(text.find("(look for .zip split - the last split)") != std::string::npos, row.end) << text;
        // The prompt input is closed and cleared so the next row starts with fresh answers.
        std::fclose(answers);
        answers = nullptr;
    }
}

TEST_F(input_splits_test, answers) {
    run.settings.in_path = scratch.path("arc.zip");
    run.reader.input_split_total = 2;
    run.reader.input_split_number = 4;
    // With no answer text at all, the prompt gives quit.
    EXPECT_EQ(ask(""), split_answer::quit);  // closed input
    run.settings.fix_mode = archive_fix::fix;
    EXPECT_EQ(ask("s\n"), split_answer::skip);
    // Skipping sets skip_split to one past the current split number: 4 + 1 = 5.
    EXPECT_EQ(run.reader.skip_split, 5u);
    run.settings.fix_mode = archive_fix::fix_harder;
    EXPECT_EQ(ask("E\n"), split_answer::end_archive);
    // z: this split is the last one, under the archive's own name.
    scratch.write("arc.zip", "x");
    // After z the reader looks for the archive's own name and reports it found; the empty second
    // line answers the follow-up, and retry follows.
    EXPECT_EQ(ask("z\n\n"), split_answer::retry);
    // The total drops to 1, so the split found is the last and only one.
    EXPECT_EQ(run.reader.input_split_total, 1u);
    EXPECT_NE(message_text().find("Found:  " + scratch.path("arc.zip")), std::string::npos);
}

TEST_F(input_splits_test, a_new_directory_keeps_the_file_name_whatever_its_characters) {
    // "\" and ":" belong to the file name on Unix.
    std::filesystem::create_directories(scratch.path("there"));
    scratch.write("there/a\\b:c.z01", "split");
    run.settings.in_path = scratch.path("a\\b:c.zip");
    run.reader.input_split_total = 2;
    // c asks for a new directory; the trailing slash joins it to the unchanged file name, and the
    // empty line answers the next prompt.
    EXPECT_EQ(ask("c\n" + scratch.path("there") + "/\n\n"), split_answer::retry);
    // in_path now points into the new directory with the original file name kept.
    EXPECT_EQ(*run.settings.in_path, scratch.path("there") + "/a\\b:c.zip");
    const std::string text = message_text();
    EXPECT_NE(text.find("Found:  " + scratch.path("there") + "/a\\b:c.z01"), std::string::npos) << text;
    // A wrong place is said, and the menu comes again.
    EXPECT_EQ(ask("/nowhere/\nq\n"), split_answer::quit);
    EXPECT_NE(message_text().find("\nCould not find or open\n  /nowhere/a\\b:c.z01\n"), std::string::npos);
}

// copy_entry_data writes to a temporary file in place of the archive.
class copy_data_test : public input_splits_test {
protected:
    // Each copy test starts with a fresh temporary file as the output archive stream, so written()
    // returns exactly what was copied.
    void SetUp() override {
        input_splits_test::SetUp();
        output = std::tmpfile();
        run.output.temp_archive_stream = make_shared_stream(output);
    }
    std::string written() { return stream_text(output); }
    // Byte i is (7i + seed) mod 251, so the bytes are repeatable and differ by seed, which tells
    // the two splits' data apart.
    std::string pattern(size_t length, unsigned seed) {
        std::string data;
        for (size_t i = 0; i < length; ++i)
            data.push_back(static_cast<char>((i * 7 + seed) % 251));
        return data;
    }
    std::FILE *output = nullptr;
};

TEST_F(copy_data_test, a_copy_runs_on_into_the_next_split) {
    const std::string first = pattern(100, 1), last = pattern(100, 2);
    scratch.write("s.z01", first);
    scratch.write("s.zip", last);
    run.settings.in_path = scratch.path("s.zip");
    run.reader.input_split_total = 2;
    ASSERT_TRUE(run.reader.input_archive_stream.open(scratch.path("s.z01")));
    ASSERT_TRUE(run.reader.input_archive_stream.seek(40));
    // Starting 40 bytes into the 100-byte first split, 120 bytes take its last 60 and then the
    // first 60 of s.zip.
    EXPECT_EQ(copy_entry_data(120), code_ok);
    EXPECT_EQ(written(), first.substr(40) + last.substr(0, 60));
    // The reader has moved on to split 1 for the rest of the copy.
    EXPECT_EQ(run.reader.input_split_number, 1u);
}

TEST_F(copy_data_test, a_copy_that_ends_short_is_a_read_error) {
    scratch.write("s.z01", pattern(100, 1));
    scratch.write("s.zip", pattern(100, 2));
    run.settings.in_path = scratch.path("s.zip");
    run.reader.input_split_total = 2;
    ASSERT_TRUE(run.reader.input_archive_stream.open(scratch.path("s.z01")));
    // Only 200 bytes exist across both splits, so asking for 300 copies all 200 and then reports a
    // read error.
    EXPECT_EQ(copy_entry_data(300), code_read);
    EXPECT_EQ(written().size(), 200u);
}

TEST_F(copy_data_test, a_missing_next_split_is_asked_for) {
    scratch.write("s.z01", pattern(100, 1));
    run.settings.in_path = scratch.path("s.zip");
    run.reader.input_split_total = 2;
    ASSERT_TRUE(run.reader.input_archive_stream.open(scratch.path("s.z01")));
    // s.zip is absent, so copying past the first 100 bytes prompts for it; answering q gives
    // code_abort.
    answer_prompts("q\n");
    EXPECT_EQ(copy_entry_data(150), code_abort);
    EXPECT_NE(message_text().find("could not find split: " + scratch.path("s.zip")), std::string::npos);
}

// The -FF search for a data descriptor.
std::string descriptor(uint32_t crc, uint32_t compressed, uint32_t size) {
    std::string bytes = "PK\x07\x08";
    for (uint32_t value : {crc, compressed, size})
        for (int shift = 0; shift < 32; shift += 8)
            bytes.push_back(static_cast<char>(value >> shift));
    return bytes;
}

TEST_F(copy_data_test, the_descriptor_search_finds_a_signature_across_blocks_and_copies_false_ones) {
    run.settings.fix_mode = archive_fix::fix_harder;
    // Lengths near 16384 and one of 40000 place the real descriptor at different points relative
    // to the search's blocks.
    for (size_t length : {size_t{16382}, size_t{16384}, size_t{16381}, size_t{40000}}) {
        SCOPED_TRACE(length);
        std::string data = pattern(length, 3);
        // A false signature: its sizes do not match what comes before it.
        data.replace(100, 16, descriptor(1, 2, 3));
        // The real descriptor's compressed size equals the data length; the false one at offset
        // 100 claims 2, which does not match the 100 bytes before it.
        const std::string file = pattern(10, 9) + data + descriptor(0xCAFE, static_cast<uint32_t>(length), 77) + "tail";
        scratch.write("d.bin", file);
        ASSERT_TRUE(run.reader.input_archive_stream.open(scratch.path("d.bin")));
        ASSERT_TRUE(run.reader.input_archive_stream.seek(10));
        std::rewind(output);
        ASSERT_EQ(ftruncate(fileno(output), 0), 0);
        EXPECT_EQ(copy_entry_data_to_descriptor({}), code_ok);
        // Everything before the real descriptor, the false one included, is copied out as entry
        // data.
        EXPECT_TRUE(written() == data) << written().size();
        EXPECT_EQ(run.reader.descriptor_found, 1);
        EXPECT_EQ(run.reader.found_descriptor_crc, 0xCAFEu);
        EXPECT_EQ(run.reader.found_descriptor_uncompressed, 77u);
        // The input stops just past the real descriptor: the 10 leading bytes, the data, then its
        // 16 bytes.
        EXPECT_EQ(run.reader.input_archive_stream.position(), 10 + length + 16);
    }
    // No descriptor at all.
    scratch.write("none.bin", pattern(5000, 4));
    ASSERT_TRUE(run.reader.input_archive_stream.open(scratch.path("none.bin")));
    // With no descriptor anywhere in the file, the search ends with a read error and
    // descriptor_found stays 0.
    EXPECT_EQ(copy_entry_data_to_descriptor({}), code_read);
    EXPECT_EQ(run.reader.descriptor_found, 0);
}

// Either width, with or without the signature, wherever the data end in
// the search's blocks; a false bare descriptor in the data is data.
TEST_F(copy_data_test, the_descriptor_search_takes_either_width_with_or_without_its_signature) {
    struct form {
        const char *what;
        bool signature, wide;
    };
    const form forms[] = {{"signed, 4-byte sizes", true, false},
                          {"signed, 8-byte sizes", true, true},
                          {"bare, 4-byte sizes", false, false},
                          {"bare, 8-byte sizes", false, true}};
    // Encodes the low `bytes` bytes of value in little-endian order.
    auto le = [](uint64_t value, int bytes) {
        std::string text;
        for (int i = 0; i < bytes; ++i)
            text.push_back(static_cast<char>(value >> (8 * i)));
        return text;
    };
    run.settings.fix_mode = archive_fix::fix_harder;
    for (const form &kind : forms) {
        for (size_t length : {size_t{1000}, size_t{16348}, size_t{16356}, size_t{16364}, size_t{16372},
                              size_t{16380}, size_t{16384}, size_t{40000}}) {
            for (bool stored : {false, true}) {
                // Whether the descriptor ends the file or is followed by a central header
                // signature depends on length and stored, so both endings are tried at many
                // lengths.
                const bool at_end = (length / 4 + stored) % 2 == 0;
                SCOPED_TRACE(std::string(kind.what) + ", length " + std::to_string(length) +
                             (stored ? ", stored" : "") + (at_end ? ", at the end" : ""));
                std::string data = pattern(length, 5);
                // A bare lookalike at offset 200: its sizes of 200 agree with the 200 bytes before
                // it, so only its CRC 0x1234 can tell it apart from a real descriptor.
                data.replace(200, 16, le(0x1234, 4) + le(200, 4) + le(200, 4) + "tail");
                // The CRC is taken over the final data, lookalike included, so the real descriptor
                // matches exactly.
                const uint32_t crc = static_cast<uint32_t>(
                    crc32(0, reinterpret_cast<const Bytef *>(data.data()), static_cast<uInt>(data.size())));
                // A stored entry's uncompressed size equals its compressed size; otherwise 77 is
                // used.
                const uint64_t size = stored ? length : 77;
                const int width = kind.wide ? 8 : 4;
                const std::string descriptor =
                    (kind.signature ? "PK\x07\x08" : "") + le(crc, 4) + le(length, width) + le(size, width);
                scratch.write("d.bin", pattern(10, 9) + data + descriptor + (at_end ? "" : "PK\x01\x02 and on"));
                run.reader.input_archive_stream.close();
                ASSERT_TRUE(run.reader.input_archive_stream.open(scratch.path("d.bin")));
                ASSERT_TRUE(run.reader.input_archive_stream.seek(10));
                std::rewind(output);
                ASSERT_EQ(ftruncate(fileno(output), 0), 0);
                // The header expects the other width.
                EXPECT_EQ(copy_entry_data_to_descriptor({!kind.wide, stored, false}), code_ok);
                EXPECT_TRUE(written() == data) << written().size();
                EXPECT_EQ(run.reader.descriptor_found, 1);
                EXPECT_EQ(run.reader.found_descriptor_crc, crc);
                EXPECT_EQ(run.reader.found_descriptor_compressed, length);
                EXPECT_EQ(run.reader.found_descriptor_uncompressed, size);
                // The position ends just past the descriptor, which is 12, 16, 20 or 24 bytes long
                // depending on signature and width.
                EXPECT_EQ(run.reader.input_archive_stream.position(), 10 + length + descriptor.size());
            }
        }
    }
}

}  // namespace
