// The reader on damaged and hostile archives: each case changes a few bytes
// of an archive made by zipfile (or by hand) and expects a code and a
// message, never a read outside what was read.
#include "archive/reader_support.h"
#include "zip_records.h"

#include <functional>

namespace {

namespace zr = zip_records;

using bytes = std::string;

size_t last_of(const bytes &data, uint32_t signature) {
    for (size_t at = data.size() - 4 + 1; at-- > 0;)
        if (zr::get32(reinterpret_cast<const unsigned char *>(data.data() + at)) == signature)
            return at;
    ADD_FAILURE() << "no signature";
    return 0;
}

size_t first_of(const bytes &data, uint32_t signature) {
    for (size_t at = 0; at + 4 <= data.size(); ++at)
        if (zr::get32(reinterpret_cast<const unsigned char *>(data.data() + at)) == signature)
            return at;
    ADD_FAILURE() << "no signature";
    return 0;
}

void put16(bytes &data, size_t at, uint16_t value) {
    zr::put16(reinterpret_cast<unsigned char *>(data.data() + at), value);
}
void put32(bytes &data, size_t at, uint32_t value) {
    zr::put32(reinterpret_cast<unsigned char *>(data.data() + at), value);
}
void put64(bytes &data, size_t at, uint64_t value) {
    zr::put64(reinterpret_cast<unsigned char *>(data.data() + at), value);
}
uint64_t get64(const bytes &data, size_t at) {
    return zr::get64(reinterpret_cast<const unsigned char *>(data.data() + at));
}

struct damage {
    const char *archive;
    std::function<void(bytes &)> change;
    archive_fix fix;
    int code;
    const char *message;  // "" for none to look for
};

class damaged_archive_test : public reader_test {
protected:
    scratch_dir scratch;
};

TEST_F(damaged_archive_test, ends_with_the_expected_code_and_message) {
    const damage cases[] = {
        // 0: the end record cut off.
        {"deflated.zip", [](bytes &d) { d.resize(last_of(d, zr::end_record_sig)); }, archive_fix::none, code_form,
         "missing end signature--probably not a zip file (did you"},
        {"deflated.zip", [](bytes &d) { d.resize(last_of(d, zr::end_record_sig)); }, archive_fix::fix, code_form,
         "Can't use -F to fix (try -FF)"},
        // 2: the file ends inside the end record's fixed part.
        {"stored.zip", [](bytes &d) { d.resize(d.size() - 10); }, archive_fix::none, code_form,
         "missing end signature"},
        // 3: the archive comment cut short.
        {"deflated.zip", [](bytes &d) { d.resize(d.size() - 5); }, archive_fix::none, code_eof, ""},
        // 4: a zero-length name.
        {"deflated.zip", [](bytes &d) { put16(d, first_of(d, zr::central_header_sig) + 28, 0); }, archive_fix::none,
         code_form, "zero-length name for entry #1"},
        // 5: with -F the entry is skipped and the count only warns.
        {"deflated.zip", [](bytes &d) { put16(d, first_of(d, zr::central_header_sig) + 28, 0); }, archive_fix::fix,
         code_ok, "expected 5 entries but found 4"},
        // 6: a name running past the end of the file.
        {"deflated.zip", [](bytes &d) { put16(d, last_of(d, zr::central_header_sig) + 28, 0xFFFF); },
         archive_fix::none, code_eof, "reading central directory: "},
        // 7: an extra block running past the end of the file, under -F.
        {"deflated.zip", [](bytes &d) { put16(d, last_of(d, zr::central_header_sig) + 30, 0xFFFF); },
         archive_fix::fix, code_ok, "error reading entry:  "},
        // 8: a directory offset beyond the file.
        {"deflated.zip", [](bytes &d) { put32(d, last_of(d, zr::end_record_sig) + 16, 0x7FFFFFF0); },
         archive_fix::none, code_form, "expected 5 entries but found 0"},
        // 9: a directory offset at the first local header.
        {"deflated.zip", [](bytes &d) { put32(d, last_of(d, zr::end_record_sig) + 16, 0); }, archive_fix::none,
         code_form, "(try -F to attempt recovery)"},
        // 10: a count of 0 with a directory is no empty archive.
        {"deflated.zip", [](bytes &d) { put16(d, last_of(d, zr::end_record_sig) + 10, 0); }, archive_fix::none,
         code_form, "expected 0 entries but found 5"},
        // 11: Zip64 end record of version 4.7.
        {"central_zip64.zip", [](bytes &d) { put16(d, last_of(d, zr::zip64_end_sig) + 14, 47); },
         archive_fix::none, code_form, "This archive requires version 4.7"},
        // 12: read on anyway under -F.
        {"central_zip64.zip", [](bytes &d) { put16(d, last_of(d, zr::zip64_end_sig) + 14, 47); },
         archive_fix::fix, code_ok, "If -F fails try -FF to try to salvage something"},
        // 13: a locator pointing 8 bytes past the Zip64 end record.
        {"central_zip64.zip",
         [](bytes &d) {
             size_t at = last_of(d, zr::zip64_locator_sig) + 8;
             put64(d, at, get64(d, at) + 8);
         },
         archive_fix::none, code_ok, "Zip64 EOCDR not found where expected - compensating"},
        // 14: a locator pointing nowhere near a Zip64 end record.
        {"central_zip64.zip",
         [](bytes &d) {
             put64(d, last_of(d, zr::zip64_locator_sig) + 8, 0);
             put32(d, last_of(d, zr::zip64_end_sig), 0x01020304);
         },
         archive_fix::none, code_form, "Zip64 End Of Central Directory Record not found:  "},
        // 15: a locator counting no splits.
        {"central_zip64.zip", [](bytes &d) { put32(d, last_of(d, zr::zip64_locator_sig) + 16, 0); },
         archive_fix::none, code_form, "bad Zip64 end of central directory locator"},
        // 16: a central Zip64 field too short for the values it must hold.
        {"central_zip64.zip", [](bytes &d) { put16(d, first_of(d, zr::central_header_sig) + 46 + 7 + 2, 8); },
         archive_fix::none, code_form, "Zip64 extra field too short for entry: big/one"},
        // 17: the end record's signature in the last bytes of the comment
        // is no end record: the real one is read.
        {"deflated.zip", [](bytes &d) { d.replace(d.size() - 4, 4, "PK\x05\x06", 4); }, archive_fix::none, code_ok,
         ""},
        // 18: an unexpected signature in the directory, skipped under -F.
        {"deflated.zip", [](bytes &d) { put32(d, last_of(d, zr::central_header_sig), 0x08074b50); },
         archive_fix::fix, code_ok, "skipping this signature..."},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE("case " + std::to_string(i));
        fresh_run();
        bytes data = scratch_dir::read(fixture_path(cases[i].archive));
        ASSERT_FALSE(data.empty());
        cases[i].change(data);
        const std::string path = scratch.write("damaged" + std::to_string(i) + ".zip", data);
        name_archive(path);
        run.settings.fix_mode = cases[i].fix;
        EXPECT_EQ(read_archive(), cases[i].code) << message_text();
        EXPECT_NE(message_text().find(cases[i].message), std::string::npos) << message_text();
        EXPECT_FALSE(run.reader.input_archive_stream.is_open());
    }
}

TEST_F(damaged_archive_test, fixing_in_place_is_refused) {
    name_archive(fixture_path("deflated.zip"), true);
    run.settings.fix_mode = archive_fix::fix;
    EXPECT_EQ(read_archive(), code_parms);
    EXPECT_NE(message_text().find("must use --out when fixing an archive"), std::string::npos);
}

}  // namespace
