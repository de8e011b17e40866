// Whole archives written through the run's archive writer and record
// writers the way an output run writes them, and their check by the
// independent checker and the peers (Python's zipfile, unzip, bsdtar).
#pragma once
#include "archive/archive_writer.h"
#include "archive/record_output.h"
#include "archive/split_placement.h"
#include "compress/encrypting_writer.h"
#include "frame/run_state.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

struct test_member {
    test_member(std::string name_, std::string data_, bool descriptor_ = false,
                std::optional<std::string> utf8_name_ = std::nullopt, std::string comment_ = "")
        : name(std::move(name_)), data(std::move(data_)), descriptor(descriptor_), utf8_name(std::move(utf8_name_)),
          comment(std::move(comment_)) {}
    std::string name;
    std::string data;
    bool descriptor;  // sizes after the data, else the header is rewritten
    std::optional<std::string> utf8_name;
    std::string comment;
};

inline constexpr uint32_t test_dos_time = 0x5A8C6C21;

// Writes the members (stored; encrypted when the run has a password) with
// the run's settings, and puts the last split at out_path. Returns the
// entries as written.
inline std::vector<zip_entry> write_test_archive(const std::string &out_path, const std::vector<test_member> &members,
                                                 const std::string &comment = "") {
    engine_settings &settings = run.settings;
    archive_writer &out = run.output;
    settings.out_path = out_path;
    settings.archive_name = out_path;
    std::string temp;
    out.temp_archive_stream = create_temp_archive_file(temp);
    out.temp_archive_path.set_temporary(temp);
    if (settings.split_mode == splitting::split || settings.split_mode == splitting::pause)
        write_archive_bytes("PK\x07\x08", 4, write_kind::data);
    const bool encrypted = settings.encryption_password.has_value();
    std::vector<zip_entry> entries;
    for (const test_member &member : members) {
        zip_entry entry;
        entry.stored_name = entry.display_name = entry.external_name = member.name;
        entry.disk_name = member.name;
        entry.utf8_name = member.utf8_name;
        entry.comment = member.comment;
        entry.version_made_by = 0x031E;
        entry.version_needed = encrypted ? 20 : 10;
        entry.dos_time = test_dos_time;
        entry.crc = crc32(0, reinterpret_cast<const Bytef *>(member.data.data()), static_cast<uInt>(member.data.size()));
        entry.uncompressed_size = member.data.size();
        entry.compressed_size = member.data.size() + (encrypted ? 12 : 0);
        entry.flags = static_cast<uint16_t>((member.descriptor || encrypted ? 8 : 0) | (encrypted ? 1 : 0));
        entry.local_flags = entry.flags;
        EXPECT_EQ(putlocal(entry, false), 0);
        entry.header_offset = out.local_header_offset;
        entry.disk_start = out.local_header_split;
        if (encrypted) {
            EXPECT_EQ(write_crypt_header(settings.encryption_password->c_str(), uint64_t(test_dos_time) << 16), 0);
        }
        std::string buffer = member.data;
        EXPECT_EQ(write_encrypted(reinterpret_cast<unsigned char *>(buffer.data()), buffer.size()), buffer.size());
        EXPECT_EQ(out.entry_data_bytes, entry.compressed_size) << member.name;
        if (entry.flags & 8) {
            EXPECT_EQ(write_data_descriptor(entry), 0);
            finish_local_header_split();
        } else {
            FILE *header_split = settings.split_mode == splitting::split && out.local_header_split_stream
                                     ? out.local_header_split_stream.get()
                                     : out.temp_archive_stream.get();
            EXPECT_EQ(fseeko(header_split, static_cast<off_t>(out.local_header_offset), SEEK_SET), 0);
            EXPECT_EQ(putlocal(entry, true), 0);
            EXPECT_EQ(fseeko(out.temp_archive_stream.get(), static_cast<off_t>(out.split_bytes_written), SEEK_SET), 0);
        }
        entries.push_back(entry);
    }
    const uint64_t directory_offset = out.output_offset();
    for (zip_entry &entry : entries) {
        EXPECT_EQ(write_central_header(entry), 0);
    }
    EXPECT_EQ(write_end_records(entries.size(), out.output_offset() - directory_offset, directory_offset, comment), 0);
    EXPECT_FALSE(out.local_header_split_stream && out.local_header_split_stream != out.temp_archive_stream)
        << "a split was still kept open at the end";
    EXPECT_EQ(fflush(out.temp_archive_stream.get()), 0);
    out.local_header_split_stream.reset();
    out.temp_archive_stream.reset();
    // The splits take their names as at the end of an output run; a -sp
    // answer may have moved the last split elsewhere.
    place_waiting_splits(*settings.out_path);
    EXPECT_EQ(rename(out.temp_archive_path.c_str(), settings.out_path->c_str()), 0);
    out.temp_archive_path.clear();
    return entries;
}

// The problems the independent checker finds in the archives (split ones
// by their last split) and 7z t, and with peers also those of Python's
// zipfile, unzip -t and bsdtar, which read archives in one file only.
// Empty: sound. seven_zip = false leaves 7z t out, for an archive behind
// more preamble than 7-Zip searches for one.
inline std::string check_archives(const std::vector<std::string> &paths, const std::string &password = "",
                                  bool peers = true, bool seven_zip = true) {
    const std::filesystem::path here = std::filesystem::path(__FILE__).parent_path();
    std::string checker_dir = (here / ".." / "checker").string();
    if (const char *elsewhere = getenv("ZIPCHECK_DIR"))
        checker_dir = elsewhere;
    const std::string script = std::filesystem::temp_directory_path() / ("check_archives_" + std::to_string(getpid()) + ".py");
    FILE *file = fopen(script.c_str(), "w");
    if (file == nullptr)
        return "cannot write the check script";
    fputs(R"(import os, subprocess, sys, zipfile
checker_dir, password, peers, seven_zip, *paths = sys.argv[1:]
problems = []
sys.path.insert(0, checker_dir)
try:
    from zipcheck import check_archive
    from seven_zip import seven_zip_problems
except ImportError:
    check_archive = seven_zip_problems = None
    print("checker not found: only the peers check", file=sys.stderr)
def check(path):
    if check_archive is not None:
        problems.extend(f"{path}: {p}" for p in check_archive(path, password or None).problems)
        if seven_zip == "1":
            problems.extend(f"{path}: {p}" for p in seven_zip_problems(path, password or None))
    if peers != "1":
        return
    try:
        with zipfile.ZipFile(path) as z:
            if password:
                z.setpassword(password.encode())
            if z.testzip() is not None:
                problems.append(f"{path}: zipfile finds a bad entry")
    except Exception as e:
        problems.append(f"{path}: zipfile: {e}")
    pw = ["-P", password] if password else []
    r = subprocess.run(["unzip", "-t", "-q"] + pw + [path], capture_output=True, text=True)
    if r.returncode != 0:
        problems.append(f"{path}: unzip -t: {r.stdout}{r.stderr}")
    pw = ["--passphrase", password] if password else []
    r = subprocess.run(["bsdtar", "-xOf", path] + pw, capture_output=True)
    if r.returncode != 0:
        problems.append(f"{path}: bsdtar: {r.stderr.decode(errors='replace')}")
for path in paths:
    try:
        check(path)
    except Exception as e:
        problems.append(f"{path}: the check failed: {e!r}")
print("\n".join(problems), end="")
)",
          file);
    fclose(file);
    std::string command = "python3 '" + script + "' '" + checker_dir + "' '" + password + "' " + (peers ? "1" : "0") + (seven_zip ? " 1" : " 0");
    for (const std::string &path : paths)
        command += " '" + path + "'";
    // The checker's own notes go to the test's standard error.
    std::string output;
    if (FILE *pipe = popen(command.c_str(), "r")) {
        char chunk[4096];
        size_t got;
        while ((got = fread(chunk, 1, sizeof chunk, pipe)) > 0)
            output.append(chunk, got);
        pclose(pipe);
    }
    std::filesystem::remove(script);
    return output;
}
