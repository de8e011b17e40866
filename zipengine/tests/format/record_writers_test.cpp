// The record writers against a sink in memory: field values, Zip64 choices
// with faked sizes, names and lengths. Whole archives through the run's
// archive writer are in tests/archive.
#include "format/record_writers.h"
#include "format/extra_fields.h"
#include "util/run_failure.h"
#include "zip_records.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <vector>

using namespace zip_records;

namespace {

// Takes every record whole, like an archive writer without splits.
class memory_sink : public record_sink {
public:
    // Every byte written so far, in order; a rewrite patches these in place and never changes
    // their size.
    std::vector<unsigned char> bytes;
    size_t short_by = 0;  // the next write falls short by this many bytes

    // Keeps the bookkeeping the writers read back from the sink. A local header records its offset
    // for a later rewrite. Only the first central header, while the start is still no_split,
    // records where the directory begins. Each central header adds to both entry counts.
    size_t write_archive_bytes(const void *data, size_t length, write_kind kind) override {
        if (kind == write_kind::local_header)
            local_header_offset = split_bytes_written;
        if (kind == write_kind::central_header) {
            if (central_dir_start_split == no_split) {
                central_dir_start_split = output_split_number;
                central_dir_start_offset = split_bytes_written;
            }
            ++central_entries_this_split;
            ++central_entries_written;
        }
        // Puts length minus short_by, never below zero: a 30-byte header with short_by 1 puts 29.
        // short_by is never reset, so every later write falls short too, and the returned count
        // below length is what the writers must report.
        const size_t put = length - std::min(length, short_by);
        const auto *p = static_cast<const unsigned char *>(data);
        bytes.insert(bytes.end(), p, p + put);
        split_bytes_written += put;
        return put;
    }
    // Copies over the bytes at the last local header's offset. The expectation flags a rewrite
    // that would run past what has been written.
    size_t rewrite_local_header(const void *data, size_t length) override {
        const auto *p = static_cast<const unsigned char *>(data);
        EXPECT_LE(local_header_offset + length, bytes.size()) << "a rewrite ran past the header";
        std::copy(p, p + length, bytes.begin() + static_cast<std::ptrdiff_t>(local_header_offset));
        return length;
    }
    // Empty unless a test sets it to the first header's length, which a rewrite compares against
    // its own length.
    std::optional<size_t> first_local_header_size() override { return first_size; }
    void make_room_for_record(size_t) override {}
    // Places every record at origin plus the bytes written so far. Setting origin lets a header
    // appear past 4 GiB or at split 0x10000 without writing that much.
    record_place place_of_record(size_t) const override { return {origin.split, origin.offset + bytes.size()}; }
    std::optional<size_t> first_size;
    record_place origin;  // where the bytes stand in the archive

    const unsigned char *at(size_t offset) const { return bytes.data() + offset; }
};

// Collected by keep_warning and cleared by the fixture before each test.
std::vector<std::string> warnings;
// Joins the text and suffix with no separator, as the expected strings such as "Entry too big:big"
// show.
void keep_warning(const char *text, const char *suffix) { warnings.push_back(std::string(text) + suffix); }

// always sets zip64_always and never sets zip64_never, the modes the messages call -fz and -fz-.
record_options options_with(bool always = false, bool never = false) {
    record_options options;
    options.zip64_always = always;
    options.zip64_never = never;
    options.warn = keep_warning;
    return options;
}

// A deflated entry (method 8) with a fixed, distinct value in each field, so each header field can
// be checked against a known number. disk_name repeats the name, so entry_named("-") is also
// treated as standard input.
zip_entry entry_named(const std::string &name, uint64_t size = 100) {
    zip_entry entry;
    entry.stored_name = name;
    entry.display_name = name;
    entry.disk_name = name;
    entry.version_needed = 20;
    entry.version_made_by = 0x031E;
    entry.method = 8;
    entry.dos_time = 0x5A8C6C21;
    entry.crc = 0xCAFEBABE;
    entry.compressed_size = size;
    entry.uncompressed_size = size;
    return entry;
}

// The data of the first field with the tag, or nothing.
std::optional<std::vector<unsigned char>> field_data(const std::vector<unsigned char> &block, uint16_t tag) {
    // find_extra_field gives the offset of the field's tag. The 16-bit data size sits 2 bytes
    // later and the data 4 bytes later; the field must lie inside the block.
    std::optional<size_t> at = find_extra_field(tag, block);
    if (!at)
        return std::nullopt;
    const size_t size = get16(block.data() + *at + 2);
    return std::vector<unsigned char>(block.begin() + static_cast<std::ptrdiff_t>(*at + 4),
                                      block.begin() + static_cast<std::ptrdiff_t>(*at + 4 + size));
}

// Returns the code of a thrown run_failure, or 0 when the action returns normally. Other
// exceptions pass through.
int failure_code(const std::function<void()> &action) {
    try {
        action();
    } catch (const run_failure &failure) {
        return failure.code;
    }
    return 0;
}

class RecordWriters : public ::testing::Test {
protected:
    void SetUp() override { warnings.clear(); }
    memory_sink out;
};

}  // namespace

TEST_F(RecordWriters, LocalHeaderFieldsAndLengthsComeFromTheEntry) {
    zip_entry entry = entry_named("dir/file.txt");
    entry.local_flags = 0x0008;
    entry.local_extra = {0x55, 0x54, 1, 0, 7};
    ASSERT_EQ(record_writer::local_header(out, options_with(), entry, false), 0);
    // The fixed header is read as 30 bytes (the name is read at offset 30), plus the 12-byte name
    // and the 5-byte extra block.
    ASSERT_EQ(out.bytes.size(), local_header_size + 12 + 5);
    const unsigned char *h = out.at(0);
    EXPECT_EQ(get32(h), local_header_sig);
    EXPECT_EQ(get16(h + local_header::version_needed), 20);
    EXPECT_EQ(get16(h + local_header::flags), 0x0008);
    EXPECT_EQ(get16(h + local_header::method), 8);
    EXPECT_EQ(get32(h + local_header::dos_time), 0x5A8C6C21u);
    EXPECT_EQ(get32(h + local_header::crc32), 0xCAFEBABEu);
    EXPECT_EQ(get32(h + local_header::compressed_size), 100u);
    EXPECT_EQ(get16(h + local_header::name_length), 12);
    EXPECT_EQ(get16(h + local_header::extra_length), 5);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(h + 30), 12), "dir/file.txt");
    // A size of 100 fits in 32 bits, so nothing calls for Zip64.
    EXPECT_FALSE(out.entry_needs_zip64);
}

TEST_F(RecordWriters, Zip64ChoicesOfTheFirstWrite) {
    struct row {
        uint64_t size;
        bool always, from_stdin, zip64;
    } rows[] = {
        {0xFFFFFFFFull, false, false, false},  // exactly 4 GiB - 1 fits
        {0x100000000ull, false, false, true},
        {10, true, false, true},
        {10, false, true, true},  // size unknown before standard input is read
    };
    // Each row gets its own sink, so the Zip64 flag of one row cannot carry into the next.
    for (size_t i = 0; i < std::size(rows); ++i) {
        memory_sink sink;
        zip_entry entry = entry_named("a", rows[i].size);
        if (rows[i].from_stdin)
            entry.disk_name = "-";
        ASSERT_EQ(record_writer::local_header(sink, options_with(rows[i].always), entry, false), 0);
        EXPECT_EQ(sink.entry_needs_zip64, rows[i].zip64) << "case " << i;
        const unsigned char *h = sink.at(0);
        // Under Zip64 the header names version 45 and both 32-bit sizes say 0xFFFFFFFF. The 16
        // bytes of field data are the last bytes written, so the field ends the header.
        if (rows[i].zip64) {
            EXPECT_EQ(get16(h + local_header::version_needed), 45) << "case " << i;
            EXPECT_EQ(get32(h + local_header::compressed_size), 0xFFFFFFFFu) << "case " << i;
            EXPECT_EQ(get32(h + local_header::uncompressed_size), 0xFFFFFFFFu) << "case " << i;
            EXPECT_EQ(field_data(entry.local_extra, 1),
                      std::optional(std::vector<unsigned char>(sink.bytes.end() - 16, sink.bytes.end())))
                << "case " << i;
            // Round trip: an entry whose 32-bit sizes say 0xFFFFFFFF gets its real size back from
            // the written field. That is 0x100000000 for row 1 and 10 for rows 2 and 3.
            zip_entry back = entry_named("a");
            back.compressed_size = back.uncompressed_size = 0xFFFFFFFF;
            back.local_extra = entry.local_extra;
            EXPECT_TRUE(apply_zip64_extra(back));
            EXPECT_EQ(back.uncompressed_size, rows[i].size) << "case " << i;
        } else {
            // Row 0: 0xFFFFFFFF still fits and is written as it is, with no field.
            EXPECT_EQ(get32(h + local_header::uncompressed_size), static_cast<uint32_t>(rows[i].size));
            EXPECT_TRUE(entry.local_extra.empty()) << "case " << i;
        }
    }
}

// Sizes known only once the data are written: the first header holds
// zeros, in the Zip64 field too, while the expected size still decides
// whether that field is reserved; the rewrite gives the sizes in a header
// of the same length.
TEST_F(RecordWriters, SizesThatFollowTheDataAreZerosInTheFirstHeader) {
    struct row {
        uint64_t expected, final_size;
        bool always, zip64;
    } rows[] = {
        {30000, 31980, false, false},
        {0x100000000ull, 0x100000100ull, false, true},
        {30000, 31980, true, true},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(std::to_string(r.expected) + (r.always ? " -fz" : ""));
        memory_sink sink;
        zip_entry entry = entry_named("a.txt", r.expected);
        // The CRC is likewise unknown until the data are written.
        entry.crc = 0;
        ASSERT_EQ(record_writer::local_header(sink, options_with(r.always), entry, false, header_sizes::follow_data),
                  0);
        EXPECT_EQ(sink.entry_needs_zip64, r.zip64);
        const unsigned char *h = sink.at(0);
        // With a field the 32-bit sizes point to it as 0xFFFFFFFF; without one they are zero.
        const uint32_t size_field = r.zip64 ? 0xFFFFFFFFu : 0;
        EXPECT_EQ(get32(h + local_header::compressed_size), size_field);
        EXPECT_EQ(get32(h + local_header::uncompressed_size), size_field);
        if (r.zip64)
            EXPECT_EQ(field_data(entry.local_extra, 1), std::optional(std::vector<unsigned char>(16, 0)));
        else
            EXPECT_TRUE(entry.local_extra.empty());
        const size_t first_size = sink.bytes.size();
        // Gives the sink the first header's length, which the rewrite must match.
        sink.first_size = first_size;
        entry.compressed_size = 1000;
        entry.uncompressed_size = r.final_size;
        ASSERT_EQ(record_writer::local_header(sink, options_with(r.always), entry, true, header_sizes::follow_data),
                  0);
        // The rewrite keeps the header's length, so data already written after it stay in place.
        ASSERT_EQ(sink.bytes.size(), first_size);
        if (r.zip64) {
            // The field holds the uncompressed size, then the compressed size, and ends the
            // header: first_size-16 holds 0x100000100 (or 31980 under -fz) and first_size-8 holds
            // 1000.
            EXPECT_EQ(get64(sink.at(first_size - 16)), r.final_size);
            EXPECT_EQ(get64(sink.at(first_size - 8)), 1000u);
        } else {
            // Row 0 has no field, so 1000 and 31980 go straight into the 32-bit fields.
            EXPECT_EQ(get32(h + local_header::compressed_size), 1000u);
            EXPECT_EQ(get32(h + local_header::uncompressed_size), r.final_size);
        }
    }
}

TEST_F(RecordWriters, StandardInputEntryKeepsItsReservedFieldWhenSmall) {
    zip_entry entry = entry_named("-", 0);
    // Standard input has no size beforehand, so the first header reserves a 20-byte Zip64 field: 4
    // bytes of tag and length plus 16 of data.
    ASSERT_EQ(record_writer::local_header(out, options_with(), entry, false), 0);
    const size_t first_size = out.bytes.size();
    entry.compressed_size = 7;
    entry.uncompressed_size = 9;
    // 7 and 9 fit in 32 bits, so the rewrite puts them in the fixed fields and keeps version 20.
    // The reserved 20-byte field is kept, so the length does not change, and neither Zip64 flag is
    // set.
    ASSERT_EQ(record_writer::local_header(out, options_with(), entry, true), 0);
    EXPECT_EQ(out.bytes.size(), first_size);
    const unsigned char *h = out.at(0);
    EXPECT_EQ(get16(h + local_header::version_needed), 20);
    EXPECT_EQ(get32(h + local_header::compressed_size), 7u);
    EXPECT_EQ(get32(h + local_header::uncompressed_size), 9u);
    EXPECT_EQ(get16(h + local_header::extra_length), 20);
    EXPECT_FALSE(out.entry_needs_zip64);
    EXPECT_FALSE(out.archive_needs_zip64);
}

TEST_F(RecordWriters, RewriteThatGrowsPast4GiBSetsTheArchiveFlag) {
    zip_entry entry = entry_named("-", 0);
    ASSERT_EQ(record_writer::local_header(out, options_with(), entry, false), 0);
    // 0x100000005 is 5 past the 32-bit range, so the reserved field must now carry the sizes.
    entry.compressed_size = entry.uncompressed_size = 0x1'0000'0005ull;
    ASSERT_EQ(record_writer::local_header(out, options_with(), entry, true), 0);
    // 30-byte header, 1-byte name "-", 20-byte field; the first size is read at 30 + 1 + 4, after
    // the tag and length.
    EXPECT_EQ(out.bytes.size(), 30u + 1 + 20);
    EXPECT_TRUE(out.entry_needs_zip64);
    // The archive flag is set as well, which later makes the end records include Zip64.
    EXPECT_TRUE(out.archive_needs_zip64);
    EXPECT_EQ(get64(out.at(30 + 1 + 4)), 0x1'0000'0005ull);
}

// A local header that lands where the central header needs a Zip64 field
// for its offset or split names version 4.5 as the central header does,
// at its first write and at its rewrite.
TEST_F(RecordWriters, AHeaderPast4GiBNamesTheVersionOfItsCentralHeader) {
    struct row {
        uint64_t split, offset;
        uint16_t version;
    } rows[] = {
        {0, 0xFFFFFFFFull, 20},
        {0, 0x100000000ull, 45},
        {0xFFFF, 0, 20},
        {0x10000, 0, 45},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(std::to_string(r.split) + " " + std::to_string(r.offset));
        memory_sink sink;
        // Fakes where the header lands without writing that far.
        sink.origin = {r.split, r.offset};
        zip_entry entry = entry_named("a");
        ASSERT_EQ(record_writer::local_header(sink, options_with(), entry, false), 0);
        EXPECT_EQ(get16(sink.at(local_header::version_needed)), r.version);
        // The rewrite comes with the version of the method used.
        entry.version_needed = 20;
        entry.header_offset = r.offset;
        entry.disk_start = r.split;
        ASSERT_EQ(record_writer::local_header(sink, options_with(), entry, true), 0);
        EXPECT_EQ(get16(sink.at(local_header::version_needed)), r.version);
        // The central header is written right after the local header in the same sink, at this
        // offset.
        const size_t central = sink.bytes.size();
        ASSERT_EQ(record_writer::central_header(sink, options_with(), entry), 0);
        EXPECT_EQ(get16(sink.at(central + central_header::version_needed)), r.version);
    }
}

TEST_F(RecordWriters, EntriesTooBigForTheZip64ModeAreRefused) {
    struct row {
        bool never, first_without_field;
        const char *context;
    } rows[] = {
        {true, false, "Large entry support disabled with -fz- but needed"},
        {true, true, "Large entry support disabled with -fz- but entry needs"},
        {false, true, "Poor compression resulted in unexpectedly large entry - try -fz"},
    };
    for (size_t i = 0; i < std::size(rows); ++i) {
        memory_sink sink;
        warnings.clear();
        zip_entry entry = entry_named("big", 10);
        bool rewrite = false;
        if (rows[i].first_without_field) {
            ASSERT_EQ(record_writer::local_header(sink, options_with(false, rows[i].never), entry, false), 0);
            rewrite = true;
        }
        // 0x100000000 is one past the 32-bit maximum.
        entry.compressed_size = entry.uncompressed_size = 0x1'0000'0000ull;
        try {
            record_writer::local_header(sink, options_with(false, rows[i].never), entry, rewrite);
            ADD_FAILURE() << "case " << i;
        } catch (const run_failure &failure) {
            EXPECT_EQ(failure.code, code_big) << "case " << i;
            EXPECT_STREQ(failure.context, rows[i].context) << "case " << i;
        }
        // Each refusal also warns once, with the entry's name appended.
        EXPECT_EQ(warnings, std::vector<std::string>{"Entry too big:big"}) << "case " << i;
    }
}

TEST_F(RecordWriters, ARewriteFindsAZip64FieldOfAnotherSizeAndReplacesIt) {
    zip_entry entry = entry_named("a", 0x1'0000'0000ull);
    // A tag-1 field with 8 data bytes, ahead of a 5-byte UT field.
    entry.local_extra = {0x01, 0x00, 0x08, 0x00, 1, 2, 3, 4, 5, 6, 7, 8, 0x55, 0x54, 1, 0, 7};
    ASSERT_EQ(record_writer::local_header(out, options_with(), entry, false), 0);
    const std::vector<unsigned char> ut = {0x55, 0x54, 1, 0, 7};
    // The old field is dropped and a 16-byte one goes at the end: 5 bytes of UT + 4 of tag and
    // length + 16 = 25.
    ASSERT_EQ(entry.local_extra.size(), 5u + 20);
    EXPECT_EQ(std::vector<unsigned char>(entry.local_extra.begin(), entry.local_extra.begin() + 5), ut);
    // After the UT field: tag 1, then data length 16.
    EXPECT_EQ(get16(entry.local_extra.data() + 5), 1);
    EXPECT_EQ(get16(entry.local_extra.data() + 7), 16);
}

TEST_F(RecordWriters, LengthsOver65535AreRefusedNotWrapped) {
    struct row {
        std::string name, prefix;
        size_t extra;
    } rows[] = {
        {std::string(65536, 'n'), "", 0},
        {std::string(65530, 'n'), "prefix/", 0},  // the -pp prefix pushes it over
        {"a", "", 65536},
    };
    for (size_t i = 0; i < std::size(rows); ++i) {
        memory_sink sink;
        zip_entry entry = entry_named(rows[i].name);
        entry.local_extra.assign(rows[i].extra, 0);
        entry.central_extra.assign(rows[i].extra, 0);
        record_options options = options_with();
        options.path_prefix = rows[i].prefix;
        // Both writers throw code_big for each case, and failure_code turns that into the code.
        EXPECT_EQ(failure_code([&] { record_writer::local_header(sink, options, entry, false); }), code_big)
            << "case " << i;
        EXPECT_EQ(failure_code([&] { record_writer::central_header(sink, options, entry); }), code_big)
            << "case " << i;
        // The lengths are checked before any byte is written, so nothing partial reaches the sink.
        EXPECT_TRUE(sink.bytes.empty()) << "case " << i;
    }
    memory_sink sink;
    // 65535 is the largest length accepted. The comment is written only by the central header, so
    // only that header refuses a 65536-byte comment.
    zip_entry entry = entry_named(std::string(65535, 'n'));
    EXPECT_EQ(record_writer::local_header(sink, options_with(), entry, false), 0);
    entry.comment.assign(65536, 'c');
    EXPECT_EQ(failure_code([&] { record_writer::central_header(sink, options_with(), entry); }), code_big);
}

TEST_F(RecordWriters, Utf8NamesByLocaleOrUnicodePathField) {
    // utf8 is the same name in UTF-8, 5 bytes long, against the 9 bytes of the stored form.
    const std::string stored = "caf#U00e9", utf8 = "caf\xc3\xa9";
    // A UTF-8 locale writes the UTF-8 name and sets bit 11 in both headers.
    {
        zip_entry entry = entry_named(stored);
        entry.utf8_name = utf8;
        record_options options = options_with();
        options.utf8_locale = true;
        ASSERT_EQ(record_writer::local_header(out, options, entry, false), 0);
        // The name length is the UTF-8 name's 5 bytes, not the stored 9.
        EXPECT_EQ(get16(out.at(local_header::name_length)), utf8.size());
        EXPECT_EQ(entry.flags & flag_utf8_name, flag_utf8_name);
        EXPECT_EQ(entry.local_flags & flag_utf8_name, flag_utf8_name);
        // Written with default options after the flagged local header, the central header adds no
        // 0x7075 field.
        ASSERT_EQ(record_writer::central_header(out, options_with(), entry), 0);
        EXPECT_FALSE(find_extra_field(0x7075, entry.central_extra));
    }
    // Otherwise the stored name with the field, which describes the name as
    // written: the -pp prefix included.
    {
        memory_sink sink;
        zip_entry entry = entry_named(stored);
        entry.utf8_name = utf8;
        entry.flags = entry.local_flags = flag_utf8_name;
        // Only local_flags keeps bit 11 here.
        entry.flags = 0;
        record_options options = options_with();
        options.path_prefix = "pre/";
        ASSERT_EQ(record_writer::local_header(sink, options, entry, false), 0);
        // The prefix goes before the stored name: 4 + 9 bytes are read at offset 30.
        EXPECT_EQ(std::string(reinterpret_cast<const char *>(sink.at(30)), 4 + stored.size()), "pre/" + stored);
        // The field must equal one built from the prefixed names, not from the bare ones.
        EXPECT_EQ(field_data(entry.local_extra, 0x7075),
                  field_data(make_unicode_path_field("pre/" + stored, "pre/" + utf8), 0x7075));
    }
    // Without a UTF-8 name bit 11 is cleared.
    {
        memory_sink sink;
        zip_entry entry = entry_named("plain");
        // Bit 11 plus bit 0; only bit 11 may be cleared, in both flag words.
        entry.flags = entry.local_flags = flag_utf8_name | 1;
        ASSERT_EQ(record_writer::central_header(sink, options_with(), entry), 0);
        EXPECT_EQ(entry.flags, 1);
        EXPECT_EQ(entry.local_flags, 1);
    }
}

TEST_F(RecordWriters, DataDescriptorTakes16Or24Bytes) {
    zip_entry entry = entry_named("a", 0x1'0000'0001ull);
    // The short form is the signature, CRC and two 32-bit sizes, 16 bytes. With entry_needs_zip64
    // set, the sizes take 8 bytes each, 24 in all.
    ASSERT_EQ(record_writer::data_descriptor(out, entry), 0);
    out.entry_needs_zip64 = true;
    ASSERT_EQ(record_writer::data_descriptor(out, entry), 0);
    ASSERT_EQ(out.bytes.size(), 16u + 24);
    EXPECT_EQ(get32(out.at(0)), data_descriptor_sig);
    // 0x100000001 keeps only its low 32 bits, 1, in the short form.
    EXPECT_EQ(get32(out.at(8)), 1u);  // low 32 bits only in the short form
    // The second descriptor starts at 16; its sizes sit 8 and 16 bytes in.
    EXPECT_EQ(get64(out.at(16 + 8)), 0x1'0000'0001ull);
    EXPECT_EQ(get64(out.at(16 + 16)), 0x1'0000'0001ull);
}

TEST_F(RecordWriters, CentralZip64FieldHoldsOnlyWhatDoesNotFit) {
    struct row {
        uint64_t uncompressed, compressed, offset, disk;
        bool always;
        std::vector<uint64_t> values;  // 8-byte values, then the disk in 4 bytes when present
        bool disk_in_field;
    } rows[] = {
        {10, 10, 10, 0, false, {}, false},
        {0x100000000ull, 10, 10, 0, false, {0x100000000ull}, false},
        {10, 0x100000001ull, 0x100000002ull, 0, false, {0x100000001ull, 0x100000002ull}, false},
        {10, 10, 10, 0, true, {10}, false},
        {10, 10, 10, 0x10000, false, {}, true},
    };
    for (size_t i = 0; i < std::size(rows); ++i) {
        memory_sink sink;
        zip_entry entry = entry_named("a");
        entry.uncompressed_size = rows[i].uncompressed;
        entry.compressed_size = rows[i].compressed;
        entry.header_offset = rows[i].offset;
        entry.disk_start = rows[i].disk;
        entry.central_extra = {0x55, 0x54, 1, 0, 7};
        ASSERT_EQ(record_writer::central_header(sink, options_with(rows[i].always), entry), 0) << "case " << i;
        const unsigned char *h = sink.at(0);
        std::optional<std::vector<unsigned char>> data = field_data(entry.central_extra, 1);
        const bool any = !rows[i].values.empty() || rows[i].disk_in_field;
        ASSERT_EQ(data.has_value(), any) << "case " << i;
        if (!any)
            continue;
        // 8 bytes per value, plus 4 when the split number is in the field.
        ASSERT_EQ(data->size(), rows[i].values.size() * 8 + (rows[i].disk_in_field ? 4 : 0)) << "case " << i;
        for (size_t v = 0; v < rows[i].values.size(); ++v)
            EXPECT_EQ(get64(data->data() + 8 * v), rows[i].values[v]) << "case " << i;
        // The 32-bit uncompressed size says 0xFFFFFFFF exactly when that size is in the field.
        EXPECT_EQ(get32(h + central_header::uncompressed_size) == 0xFFFFFFFFu,
                  rows[i].uncompressed > 0xFFFFFFFF || rows[i].always)
            << "case " << i;
        EXPECT_EQ(get16(h + central_header::disk_number_start) == 0xFFFF, rows[i].disk_in_field) << "case " << i;
        // Checked only for rows with a field, since row 0 skipped ahead; each of these names
        // version 45.
        EXPECT_EQ(get16(h + central_header::version_needed), 45) << "case " << i;
    }
    memory_sink sink;
    zip_entry entry = entry_named("a", 0x100000000ull);
    // Under -fz- a 4 GiB entry makes the central header return code_big instead of throwing; it
    // also warns and writes nothing.
    EXPECT_EQ(record_writer::central_header(sink, options_with(false, true), entry), code_big);
    EXPECT_EQ(warnings, std::vector<std::string>{"Large entry support disabled using -fz- but needed"});
    EXPECT_TRUE(sink.bytes.empty());
}

TEST_F(RecordWriters, EndRecordsAddZip64WhenAValueDoesNotFitOrUnderFz) {
    struct row {
        uint64_t entries, size, offset;
        bool always, archive_flag, zip64;
    } rows[] = {
        {65535, 100, 100, false, false, false},
        {65536, 100, 100, false, false, true},
        {1, 0x100000000ull, 100, false, false, true},
        {1, 100, 0x100000000ull, false, false, true},
        {1, 100, 100, true, false, true},  // -fz without any rewrite
        {1, 100, 100, false, true, true},
    };
    for (size_t i = 0; i < std::size(rows); ++i) {
        memory_sink sink;
        // The Zip64 end record is written first, at this offset, so the locator must point to 500.
        sink.split_bytes_written = 500;
        sink.central_entries_written = sink.central_entries_this_split = rows[i].entries;
        sink.central_dir_start_split = 0;
        sink.central_dir_start_offset = rows[i].offset;
        sink.archive_needs_zip64 = rows[i].archive_flag;
        ASSERT_EQ(record_writer::end_records(sink, options_with(rows[i].always), rows[i].entries, rows[i].size,
                                             rows[i].offset, "hi"),
                  0);
        // A 56-byte Zip64 end record and a 20-byte locator when needed, then the 22-byte end
        // record and the 2-byte comment "hi".
        const size_t expected = (rows[i].zip64 ? 56 + 20 : 0) + 22 + 2;
        ASSERT_EQ(sink.bytes.size(), expected) << "case " << i;
        const unsigned char *end = sink.at(expected - 24);
        EXPECT_EQ(get32(end), end_record_sig);
        // Entry counts above 0xFFFE are written as 0xFFFF; 65535 itself comes out as 0xFFFF either
        // way.
        EXPECT_EQ(get16(end + end_record::entries_total), rows[i].entries > 0xFFFE ? 0xFFFF : rows[i].entries);
        // Under -fz the 32-bit offset says 0xFFFFFFFF even though 100 fits, while the entry count
        // 1 is written as it is.
        EXPECT_EQ(get32(end + end_record::directory_offset),
                  rows[i].always || rows[i].offset > 0xFFFFFFFF ? 0xFFFFFFFFu : rows[i].offset);
        EXPECT_EQ(get16(end + end_record::comment_length), 2);
        if (!rows[i].zip64)
            continue;
        const unsigned char *z = sink.at(0);
        EXPECT_EQ(get32(z), zip64_end_sig);
        // 44 is the 56 bytes less the 4-byte signature and the 8-byte size field itself.
        EXPECT_EQ(get64(z + zip64_end::record_size), 44u);
        EXPECT_EQ(get16(z + zip64_end::version_made_by), 0x031F);
        EXPECT_EQ(get16(z + zip64_end::version_needed), 45);
        EXPECT_EQ(get64(z + zip64_end::entries_total), rows[i].entries);
        EXPECT_EQ(get64(z + zip64_end::directory_size), rows[i].size);
        EXPECT_EQ(get64(z + zip64_end::directory_offset), rows[i].offset);
        const unsigned char *locator = sink.at(56);
        EXPECT_EQ(get32(locator), zip64_locator_sig);
        EXPECT_EQ(get64(locator + zip64_locator::end_record_offset), 500u);
        // Nothing was split, so the archive has one split.
        EXPECT_EQ(get32(locator + zip64_locator::total_splits), 1u);
    }
}

TEST_F(RecordWriters, AnArchiveWithoutEntriesSaysItsDirectoryStartsOnSplitZero) {
    // No central header was written, so the directory start is still unset until end_records sets
    // it to split 0; the result is the 22-byte end record alone.
    ASSERT_EQ(record_writer::end_records(out, options_with(), 0, 0, 0, ""), 0);
    EXPECT_EQ(out.central_dir_start_split, 0u);
    ASSERT_EQ(out.bytes.size(), 22u);
    EXPECT_EQ(get16(out.at(end_record::directory_split)), 0);
}

TEST_F(RecordWriters, AShortWriteGivesCode10) {
    zip_entry entry = entry_named("a");
    // short_by stays 1, so each of the four writes falls short, and each writer returns code_temp
    // rather than throwing.
    out.short_by = 1;
    EXPECT_EQ(record_writer::local_header(out, options_with(), entry, false), code_temp);
    EXPECT_EQ(record_writer::data_descriptor(out, entry), code_temp);
    EXPECT_EQ(record_writer::central_header(out, options_with(), entry), code_temp);
    EXPECT_EQ(record_writer::end_records(out, options_with(), 1, 1, 1, ""), code_temp);
}

TEST_F(RecordWriters, ARewriteOfAnotherSizeLeavesTheFirstHeader) {
    zip_entry entry = entry_named("name");
    ASSERT_EQ(record_writer::local_header(out, options_with(), entry, false), 0);
    const std::vector<unsigned char> first = out.bytes;
    out.first_size = first.size();
    // The UTF-8 name is 5 bytes against "name"'s 4, so under a UTF-8 locale the rewrite would be
    // one byte longer.
    entry.utf8_name = "n\xc3\xa4me";
    record_options options = options_with();
    options.utf8_locale = true;  // the longer UTF-8 name would be written
    EXPECT_EQ(record_writer::local_header(out, options, entry, true), code_logic);
    // The refused rewrite leaves the first header byte for byte, returns code_logic and warns
    // once.
    EXPECT_EQ(out.bytes, first);
    EXPECT_EQ(warnings, std::vector<std::string>{"local header would change its size, not rewritten: name"});
    entry.utf8_name.reset();
    // A new CRC with the same name keeps the length, so this rewrite goes through and changes the
    // bytes.
    entry.crc = 1;
    EXPECT_EQ(record_writer::local_header(out, options, entry, true), 0);
    EXPECT_NE(out.bytes, first);
}

TEST_F(RecordWriters, EndRecordsPastSplit0xFFFEGetTheZip64EndRecord) {
    // Split 0xFFFF is past what the end record can count exactly, so the Zip64 records are written
    // even for one small entry.
    out.output_split_number = 0xFFFF;
    out.central_dir_start_split = 0xFFFF;
    ASSERT_EQ(record_writer::end_records(out, options_with(), 1, 50, 0, ""), 0);
    ASSERT_EQ(out.bytes.size(), 56u + 20 + 22);
    EXPECT_EQ(get32(out.at(zip64_end::this_split)), 0xFFFFu);
    // The total number of splits is the current split number plus one: 0x10000.
    EXPECT_EQ(get32(out.at(56 + zip64_locator::total_splits)), 0x10000u);
    // The end record starts after 56 + 20 bytes, and both of its split fields say 0xFFFF.
    EXPECT_EQ(get16(out.at(76 + end_record::this_split)), 0xFFFF);
    EXPECT_EQ(get16(out.at(76 + end_record::directory_split)), 0xFFFF);
}
