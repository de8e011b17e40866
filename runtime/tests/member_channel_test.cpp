// Member channels on archives written by Python's zipfile, and on damaged
// copies of them: every damage opens or fails cleanly and shows only bytes
// that were produced.
#include "archive_mount.h"
#include "member_reader.h"
#include "zip_records.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

namespace fs = std::filesystem;
namespace zr = zip_records;

namespace {

using Bytes = std::string;

// Reads the whole file as bytes; a file that cannot be opened gives an empty string.
Bytes ReadFile(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The temporary stream truncates any file already there and is closed at the end of the statement.
void WriteFile(const fs::path &path, const Bytes &bytes) {
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A writable byte pointer into the archive, in the form zip_records' get and put functions take.
unsigned char *At(Bytes &bytes, std::size_t offset) { return reinterpret_cast<unsigned char *>(bytes.data() + offset); }

// Every fixture holds one member "m" whose local header is at offset 0;
// the contents are those Python wrote next to it as NAME.data.
const char *const fixtureScript = R"PY(
import random, sys, zipfile
out = sys.argv[1]
rng = random.Random(5)
text = "".join("line %d of the member, %s\n" % (i, "x" * (i % 40)) for i in range(6000)).encode()
noise = bytes(rng.randrange(256) for _ in range(70000))
# Larger than the first block of contents of unknown size, and than the
# smallest block that comes in huge pages.
large = b"".join(b"%d %s\n" % (i, noise[i % 997:i % 997 + 40].hex().encode()) for i in range(40000))
for name, data, method in [("stored", noise, zipfile.ZIP_STORED),
                           ("deflated", text, zipfile.ZIP_DEFLATED),
                           ("empty", b"", zipfile.ZIP_STORED),
                           ("large-stored", large, zipfile.ZIP_STORED),
                           ("large-deflated", large, zipfile.ZIP_DEFLATED)]:
    with zipfile.ZipFile(f"{out}/{name}.zip", "w") as z:
        z.writestr(zipfile.ZipInfo("m", (2020, 5, 17, 10, 30, 0)), data, compress_type=method)
    open(f"{out}/{name}.data", "wb").write(data)
)PY";

// One interpreter and one temporary directory serve the whole suite: SetUpTestSuite has Python
// write each fixture as NAME.zip with its contents as NAME.data. Each test mounts copies under its
// own names, and TearDown unmounts every archive the test mounted and did not unmount itself. Open
// and ReadMember leave any failure message in interp_, where the tests read it.
class MemberChannelTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        Tcl_FindExecutable(nullptr);
        interp_ = Tcl_CreateInterp();
        ArchivePackageInit(interp_);
        // The directory name carries the process id, so two runs of this suite at once do not
        // share fixtures.
        dir_ = new fs::path(fs::temp_directory_path() / ("member_channel_test." + std::to_string(getpid())));
        fs::create_directories(*dir_);
        WriteFile(*dir_ / "make.py", fixtureScript);
        const std::string command = "/usr/bin/python3 '" + (*dir_ / "make.py").string() + "' '" + dir_->string() + "'";
        // Needs python3 at /usr/bin; the script gets the directory as its one argument and writes
        // its files there.
        ASSERT_EQ(std::system(command.c_str()), 0);
    }
    static void TearDownTestSuite() {
        Tcl_DeleteInterp(interp_);
        fs::remove_all(*dir_);
        delete dir_;
    }

    // Unmounts by archive file path, the same string Mount recorded.
    void TearDown() override {
        for (const auto &archive : mounted_) ArchiveUnmount(archive.c_str());
    }

    static Bytes Fixture(const char *name) { return ReadFile(*dir_ / name); }

    // Writes the bytes as an archive and mounts it at /t/<name>.
    std::string Mount(const std::string &name, const Bytes &archive) {
        // The archive file and its mount point both take the given name, so each name is used once
        // per test; the path returned is that of the one member "m".
        const fs::path path = *dir_ / (name + ".zip");
        WriteFile(path, archive);
        const std::string mountPoint = "/t/" + name;
        // EXPECT rather than ASSERT: the path is still recorded, so TearDown tries to unmount it
        // whatever the outcome.
        EXPECT_EQ(ArchiveMount(interp_, path.c_str(), mountPoint.c_str()), TCL_OK) << Tcl_GetStringResult(interp_);
        mounted_.push_back(path.string());
        return mountPoint + "/m";
    }

    // The result is reset first so that any message seen after the call comes from this open.
    // Binary translation hands back the member's bytes unchanged. Null when the open fails.
    static Tcl_Channel Open(const std::string &path) {
        Tcl_ResetResult(interp_);
        Tcl_Obj *pathObj = Tcl_NewStringObj(path.c_str(), -1);
        Tcl_IncrRefCount(pathObj);
        Tcl_Channel channel = Tcl_FSOpenFileChannel(interp_, pathObj, "r", 0);
        Tcl_DecrRefCount(pathObj);
        if (channel != nullptr) {
            Tcl_SetChannelOption(nullptr, channel, "-translation", "binary");
        }
        return channel;
    }

    static Bytes ReadAll(Tcl_Channel channel) {
        Bytes all;
        char buffer[8192];
        int got;
        while ((got = Tcl_Read(channel, buffer, sizeof buffer)) > 0) all.append(buffer, static_cast<std::size_t>(got));
        return all;
    }

    // The whole contents, or nothing when the open fails.
    std::optional<Bytes> ReadMember(const std::string &path) {
        Tcl_Channel channel = Open(path);
        if (channel == nullptr) return std::nullopt;
        Bytes all = ReadAll(channel);
        Tcl_Close(nullptr, channel);
        return all;
    }

    static Tcl_Interp *interp_;
    static fs::path *dir_;
    std::vector<std::string> mounted_;
};

Tcl_Interp *MemberChannelTest::interp_ = nullptr;
fs::path *MemberChannelTest::dir_ = nullptr;

// Covers both methods, an empty member, and members larger than the first block used for contents
// of unknown size.
TEST_F(MemberChannelTest, StoredDeflatedAndEmptyMembersReadBackByteForByte) {
    for (const char *name : {"stored", "deflated", "empty", "large-stored", "large-deflated"}) {
        const std::string member = Mount(name, Fixture((std::string(name) + ".zip").c_str()));
        EXPECT_EQ(ReadMember(member), Fixture((std::string(name) + ".data").c_str())) << name;
    }
}

// The sizes go 1000 bytes, 3 MiB, 3 MiB again, 5 MiB, then 10 bytes. After each Reserve the bytes
// written so far must still be there, and capacity must be at least the larger of the wish and
// what was filled, so the last wish of 10 keeps everything. Only bytes not yet written are filled
// at each step.
TEST(ByteBufferTest, GrowingKeepsTheBytesHeld) {
    ByteBuffer buffer;
    EXPECT_EQ(buffer.data(), nullptr);
    // From the heap, to huge pages, to larger huge pages; a smaller wish
    // keeps what there is.
    int64_t filled = 0;
    for (const int64_t size : {int64_t{1000}, int64_t{3} << 20, int64_t{3} << 20, int64_t{5} << 20, int64_t{10}}) {
        ASSERT_TRUE(buffer.Reserve(size));
        ASSERT_GE(buffer.capacity(), std::max(size, filled));
        const auto pattern = [](int64_t i) { return static_cast<unsigned char>(i * 7 + i / 251); };
        for (int64_t i = 0; i < filled; ++i) ASSERT_EQ(buffer.data()[i], pattern(i)) << "byte " << i;
        for (int64_t i = filled; i < buffer.capacity(); ++i) buffer.data()[i] = pattern(i);
        filled = buffer.capacity();
    }
    buffer.Release();
    EXPECT_EQ(buffer.data(), nullptr);
    EXPECT_EQ(buffer.capacity(), 0);
}

// Positions are counted within the member's contents, not the archive: SEEK_END from 0 gives the
// contents' size.
TEST_F(MemberChannelTest, SeeksStayWithinTheContents) {
    const Bytes data = Fixture("stored.data");
    Tcl_Channel channel = Open(Mount("seek", Fixture("stored.zip")));
    ASSERT_NE(channel, nullptr);
    const Tcl_WideInt size = static_cast<Tcl_WideInt>(data.size());
    EXPECT_EQ(Tcl_Seek(channel, 0, SEEK_END), size);
    EXPECT_EQ(Tcl_Tell(channel), size);
    char byte = 0;
    // At the end a read gives no byte and sets end of file.
    EXPECT_EQ(Tcl_Read(channel, &byte, 1), 0);
    EXPECT_TRUE(Tcl_Eof(channel));
    EXPECT_EQ(Tcl_Seek(channel, -1, SEEK_END), size - 1);
    EXPECT_EQ(Tcl_Read(channel, &byte, 1), 1);
    EXPECT_EQ(byte, data.back());
    EXPECT_EQ(Tcl_Seek(channel, 100, SEEK_SET), 100);
    EXPECT_EQ(Tcl_Seek(channel, 1, SEEK_END), -1);        // past the end
    EXPECT_EQ(Tcl_Seek(channel, -101, SEEK_CUR), -1);     // before the start
    EXPECT_EQ(Tcl_Tell(channel), 100);
    EXPECT_EQ(Tcl_Read(channel, &byte, 1), 1);
    EXPECT_EQ(byte, data[100]);
    Tcl_Close(nullptr, channel);
}

TEST_F(MemberChannelTest, SeeksWithHugeOffsetsOrUnknownModesFailAndKeepThePosition) {
    Tcl_Channel channel = Open(Mount("hugeseek", Fixture("stored.zip")));
    ASSERT_NE(channel, nullptr);
    const Tcl_WideInt size = static_cast<Tcl_WideInt>(Fixture("stored.data").size());
    ASSERT_EQ(Tcl_Seek(channel, 7, SEEK_SET), 7);
    // Offsets far beyond the contents, and ones right around 2^31, which a 32-bit offset cannot
    // hold; every mode must fail and leave the position at 7.
    for (const Tcl_WideInt offset : {Tcl_WideInt{LONG_MAX}, Tcl_WideInt{LONG_MAX} - 3, Tcl_WideInt{LONG_MIN} + 1,
                                     Tcl_WideInt{0x80000000}, -Tcl_WideInt{0x80000001}}) {
        for (const int mode : {SEEK_SET, SEEK_CUR, SEEK_END}) {
            EXPECT_EQ(Tcl_Seek(channel, offset, mode), -1) << offset << " " << mode;
        }
    }
    EXPECT_EQ(Tcl_Tell(channel), 7);

    // The driver itself, below Tcl's buffering: a mode that is none of the three.
    const Tcl_ChannelType *type = Tcl_GetChannelType(channel);
    ClientData reader = Tcl_GetChannelInstanceData(channel);
    int error = 0;
    EXPECT_EQ(Tcl_ChannelSeekProc(type)(reader, 0, 3, &error), -1);
    EXPECT_EQ(error, EINVAL);
    error = 0;
    EXPECT_EQ(Tcl_ChannelSeekProc(type)(reader, LONG_MAX, SEEK_END, &error), -1);
    EXPECT_EQ(error, EINVAL);
    EXPECT_EQ(Tcl_ChannelSeekProc(type)(reader, 0, SEEK_END, &error), size);
    Tcl_Close(nullptr, channel);
}

// Each open gets its own reader: after the first channel reads 10 bytes, the second still reads
// everything from the start, and the first then goes on from byte 10.
TEST_F(MemberChannelTest, TwoChannelsOnOneMemberAreIndependent) {
    const std::string member = Mount("twice", Fixture("deflated.zip"));
    const Bytes data = Fixture("deflated.data");
    Tcl_Channel first = Open(member);
    Tcl_Channel second = Open(member);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    const std::string firstName = Tcl_GetChannelName(first), secondName = Tcl_GetChannelName(second);
    EXPECT_NE(firstName, secondName);
    EXPECT_EQ(firstName.rfind("vfs_", 0), 0u);
    EXPECT_STREQ(Tcl_GetChannelType(first)->typeName, "vfs");
    char head[10];
    ASSERT_EQ(Tcl_Read(first, head, sizeof head), 10);
    EXPECT_EQ(ReadAll(second), data);
    EXPECT_EQ(ReadAll(first), data.substr(10));
    Tcl_Close(nullptr, first);
    Tcl_Close(nullptr, second);
}

// The output proc refuses with EINVAL, the channel has no OS handle to give, and Tcl_Write fails
// because the channel was opened for reading only.
TEST_F(MemberChannelTest, WritesAndHandlesAreRefused) {
    Tcl_Channel channel = Open(Mount("refuse", Fixture("stored.zip")));
    ASSERT_NE(channel, nullptr);
    const Tcl_ChannelType *type = Tcl_GetChannelType(channel);
    int error = 0;
    EXPECT_EQ(Tcl_ChannelOutputProc(type)(Tcl_GetChannelInstanceData(channel), "x", 1, &error), -1);
    EXPECT_EQ(error, EINVAL);
    ClientData handle = nullptr;
    EXPECT_EQ(Tcl_GetChannelHandle(channel, TCL_READABLE, &handle), TCL_ERROR);
    EXPECT_EQ(Tcl_Write(channel, "x", 1), -1);
    Tcl_Close(nullptr, channel);
}

// The member has gone from the table once its archive is unmounted, yet the open channel still
// reads all of it and closes without error.
TEST_F(MemberChannelTest, ChannelOutlivesTheUnmountOfItsArchive) {
    const std::string member = Mount("gone", Fixture("deflated.zip"));
    Tcl_Channel channel = Open(member);
    ASSERT_NE(channel, nullptr);
    ArchiveUnmount(mounted_.back().c_str());
    mounted_.pop_back();
    EXPECT_EQ(FindArchiveEntry(member.c_str()), nullptr);
    EXPECT_EQ(ReadAll(channel), Fixture("deflated.data"));
    EXPECT_EQ(Tcl_Close(nullptr, channel), TCL_OK);
}

// What another thread's unmount between Tcl's choice of the file system and
// the request leaves: the path is not there, as on disk.
TEST_F(MemberChannelTest, ARequestForAPathUnmountedMeanwhileFindsNoSuchFile) {
    const std::string member = Mount("meanwhile", Fixture("stored.zip"));
    Tcl_Obj *path = Tcl_NewStringObj(member.c_str(), -1);
    Tcl_IncrRefCount(path);
    // The path is the archive file system's before the unmount; the procs are then called as Tcl
    // would call them after that choice.
    ASSERT_EQ(Tcl_FSGetFileSystemForPath(path), &ArchiveFilesystem);
    ArchiveUnmount(mounted_.back().c_str());
    mounted_.pop_back();

    Tcl_ResetResult(interp_);
    Tcl_SetErrno(0);
    EXPECT_EQ(ArchiveFilesystem.openFileChannelProc(interp_, path, O_RDONLY, 0), nullptr);
    EXPECT_EQ(Tcl_GetErrno(), ENOENT);
    EXPECT_EQ(std::string(Tcl_GetStringResult(interp_)),
              "couldn't open \"" + member + "\": no such file or directory");
    Tcl_StatBuf *buf = Tcl_AllocStatBuf();
    Tcl_SetErrno(0);
    EXPECT_EQ(ArchiveFilesystem.statProc(path, buf), -1);
    EXPECT_EQ(Tcl_GetErrno(), ENOENT);
    Tcl_SetErrno(0);
    EXPECT_EQ(ArchiveFilesystem.accessProc(path, R_OK), -1);
    EXPECT_EQ(Tcl_GetErrno(), ENOENT);
    Tcl_SetErrno(0);
    EXPECT_EQ(ArchiveFilesystem.chdirProc(path), -1);
    EXPECT_EQ(Tcl_GetErrno(), ENOENT);
    // The stat buffer from Tcl_AllocStatBuf is freed with ckfree.
    ckfree(buf);
    Tcl_DecrRefCount(path);
}

// An open takes a hold on the archive of the entry it found: the entry and
// its archive stay readable after an unmount until the hold goes.
TEST_F(MemberChannelTest, AHoldKeepsTheEntriesOfAnArchiveUnmountedMeanwhile) {
    const std::string member = Mount("held", Fixture("deflated.zip"));
    const std::string archivePath = mounted_.back();
    const ArchiveEntry *entry = nullptr;
    std::optional<ArchiveHold> hold;
    {
        // The entry is found and held under the read lock, so no unmount can free it between the
        // two steps; the lock ends with the block so that the unmount below is not kept waiting by
        // this thread.
        const MountTablesReadLock lock;
        entry = FindArchiveEntry(member.c_str());
        ASSERT_NE(entry, nullptr);
        hold.emplace(entry->archive);
    }
    ArchiveUnmount(archivePath.c_str());
    mounted_.pop_back();
    EXPECT_EQ(FindArchiveEntry(member.c_str()), nullptr);
    // Through the hold, the entry's path and its archive's path stay readable after the unmount;
    // reset gives the hold up.
    EXPECT_EQ(entry->path(), member);
    EXPECT_EQ(entry->archive->archivePath, archivePath);
    hold.reset();
}

TEST_F(MemberChannelTest, AnArchiveThatHoldsItsOwnFileFailsTheOpenInsteadOfLoopingForever) {
    // Mounted in its own directory, the member "self.zip" hides the archive
    // file itself: reading any member would open that member again and again.
    const fs::path dir = *dir_ / "selfdir";
    fs::create_directories(dir);
    const fs::path archive = dir / "self.zip";
    const std::string command = "/usr/bin/python3 -c 'import sys, zipfile\n"
                                "with zipfile.ZipFile(sys.argv[1], \"w\") as z:\n"
                                "    z.writestr(\"self.zip\", b\"inner\"); z.writestr(\"m\", b\"data\")' '" +
                                archive.string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    ASSERT_EQ(ArchiveMount(interp_, archive.c_str(), dir.c_str()), TCL_OK) << Tcl_GetStringResult(interp_);
    mounted_.push_back(archive.string());
    // Both the member "m" and the archive's own path, now naming a member, fail with the same
    // message.
    for (const fs::path &member : {dir / "m", archive}) {
        EXPECT_EQ(ReadMember(member.string()), std::nullopt) << member;
        EXPECT_EQ(std::string(Tcl_GetStringResult(interp_)), "archive holds its own file: " + archive.string());
    }
}

// ---- damaged archives ------------------------------------------------------

struct LocalFields {
    // Values of the fixture's one local header, at offset 0.
    std::size_t nameLength, dataStart, compressedSize;
};

// dataStart is the fixed header size plus the name and extra lengths; for the name "m" with no
// extra field that is the header size plus 1. The compressed size is the 32-bit header field.
LocalFields Local(Bytes &archive) {
    const std::size_t nameLength = zr::get16(At(archive, zr::local_header::name_length));
    const std::size_t extra = zr::get16(At(archive, zr::local_header::extra_length));
    return {nameLength, zr::local_header_size + nameLength + extra,
            zr::get32(At(archive, zr::local_header::compressed_size))};
}

// The end record is taken to be the file's last bytes (no archive comment), and the central
// directory to end right where it starts, so its start is that position minus the directory size;
// the copy is there because At needs writable bytes.
std::size_t CentralStart(const Bytes &archive) {
    Bytes copy = archive;
    const std::size_t end = copy.size() - zr::end_record_size;
    return end - zr::get32(At(copy, end + zr::end_record::directory_size));
}

// The central directory field that holds the same value as a local header field.
std::size_t CentralField(std::size_t localField) {
    switch (localField) {
    case zr::local_header::flags: return zr::central_header::flags;
    case zr::local_header::method: return zr::central_header::method;
    case zr::local_header::crc32: return zr::central_header::crc32;
    case zr::local_header::compressed_size: return zr::central_header::compressed_size;
    case zr::local_header::uncompressed_size: return zr::central_header::uncompressed_size;
    }
    // A field with no central counterpart fails the test; the 0 returned then points at the
    // central header's start.
    ADD_FAILURE() << "no central field for local field " << localField;
    return 0;
}

// Writes a 32-bit field into both headers of the fixture's one member.
void PutMember32(Bytes &archive, std::size_t localField, uint32_t value) {
    zr::put32(At(archive, CentralStart(archive) + CentralField(localField)), value);
    zr::put32(At(archive, localField), value);
}

// 0x80000000 is 2147483648, one more than the largest 32-bit signed value.
const std::string tooLarge = " (2147483648 bytes; a member channel holds at most 2147483647)";

TEST_F(MemberChannelTest, BrokenLocalHeadersFailTheOpenWithAMessage) {
    Bytes badSignature = Fixture("stored.zip");
    // Overwrites the first byte of the local header's signature.
    badSignature[0] = 'X';
    EXPECT_EQ(ReadMember(Mount("badsig", badSignature)), std::nullopt);
    EXPECT_STREQ(Tcl_GetStringResult(interp_), "local header mismatch: /t/badsig/m");

    // The central directory sends the reader past the end of the file.
    Bytes farOffset = Fixture("stored.zip");
    // An offset near 2 GiB, far past the end of the fixture, for the one central header.
    zr::put32(At(farOffset, CentralStart(farOffset) + zr::central_header::local_header_offset), 0x7FFFFFF0u);
    EXPECT_EQ(ReadMember(Mount("faroffset", farOffset)), std::nullopt);
    EXPECT_STREQ(Tcl_GetStringResult(interp_), "local header mismatch: /t/faroffset/m");

    // Sizes of 2 GiB or more do not fit the channel's positions.
    for (std::size_t field : {zr::local_header::compressed_size, zr::local_header::uncompressed_size}) {
        Bytes huge = Fixture("deflated.zip");
        PutMember32(huge, field, 0x80000000u);
        const std::string name = "huge" + std::to_string(field);
        EXPECT_EQ(ReadMember(Mount(name, huge)), std::nullopt);
        EXPECT_EQ(std::string(Tcl_GetStringResult(interp_)), "member too large: /t/" + name + "/m" + tooLarge);
        EXPECT_EQ(Tcl_GetErrno(), EFBIG);
    }
}

// A damaged copy of a fixture: the member's open fails with the reason, or
// (reason empty) reads back as the fixture's contents.
struct Damage {
    // An empty reason means the open is expected to succeed and read the fixture's contents.
    const char *name;
    const char *fixture;
    void (*apply)(Bytes &archive);
    const char *reason;
};

// Moves a 32-bit field of both headers alike: the archive is damaged, not changed.
void PatchMember32(Bytes &archive, std::size_t localField, int64_t delta) {
    // Adds delta to the local value and writes the result, cut to 32 bits, into both headers:
    // delta -1 on a size of 70000 gives 69999 in each.
    PutMember32(archive, localField, static_cast<uint32_t>(zr::get32(At(archive, localField)) + delta));
}
// Changes only the local header, leaving the central directory's value as it was.
void PatchLocal32(Bytes &archive, std::size_t field, int64_t delta) {
    zr::put32(At(archive, field), static_cast<uint32_t>(zr::get32(At(archive, field)) + delta));
}
// Replaces the whole flags field in both headers rather than adding the bit.
void SetFlags(Bytes &archive, uint16_t flags) {
    zr::put16(At(archive, CentralStart(archive) + zr::central_header::flags), flags);
    zr::put16(At(archive, zr::local_header::flags), flags);
}
// Only the local header's CRC and sizes; the central directory keeps the real ones.
void ZeroLocalCrcAndSizes(Bytes &a) {
    for (std::size_t f : {zr::local_header::crc32, zr::local_header::compressed_size,
                          zr::local_header::uncompressed_size}) {
        zr::put32(At(a, f), 0);
    }
}

// The damages that several cases share.
void HalveCompressed(Bytes &a) {
    // Halves the compressed size in both headers, so the deflate stream is cut off partway.
    PutMember32(a, zr::local_header::compressed_size, static_cast<uint32_t>(Local(a).compressedSize / 2));
}
void BreakFirstBlock(Bytes &a) { *At(a, Local(a).dataStart) = 0xFF; }  // block type 3 is invalid
// Just below 2 GiB, so the size check at open passes, yet far more than the data inflate to.
void ClaimHugeSize(Bytes &a) { PutMember32(a, zr::local_header::uncompressed_size, 0x7FFFFFF0u); }

// The reasons follow "corrupt member \"PATH\": " in the expected message.
constexpr const char *badDeflate = "invalid or incomplete deflate data";
constexpr const char *wrongSize = "inflated size differs from the header";
constexpr const char *cutShort = "data cut short by the end of the archive";
constexpr const char *badCrc = "CRC mismatch";
constexpr const char *sizesDisagree = "compressed and uncompressed sizes of a stored member disagree";

// Both sizes of a stored member alike, so that they still agree.
void PatchStoredSizes(Bytes &a, int64_t delta) {
    PatchMember32(a, zr::local_header::compressed_size, delta);
    PatchMember32(a, zr::local_header::uncompressed_size, delta);
}

// Each entry is applied to a fresh copy of its fixture and mounted under its own name.
const Damage damages[] = {
    // A writer with data descriptors leaves the local CRC and sizes at 0,
    // and says so by flag bit 3, or not: the central directory's stand.
    {"descriptor-sizes", "deflated.zip", ZeroLocalCrcAndSizes, ""},
    {"descriptor-sizes-flagged", "deflated.zip",
     [](Bytes &a) {
         ZeroLocalCrcAndSizes(a);
         SetFlags(a, zr::flag_data_descriptor);
     },
     ""},
    {"descriptor-stored-flagged", "stored.zip",
     [](Bytes &a) {
         ZeroLocalCrcAndSizes(a);
         SetFlags(a, zr::flag_data_descriptor);
     },
     ""},
    // Flagged so, the local values are not looked at, whatever they hold.
    {"descriptor-flagged-local-values-ignored", "deflated.zip",
     [](Bytes &a) {
         // The local CRC and size now differ from the central ones, yet with the descriptor flag
         // set the read is expected to succeed.
         PatchLocal32(a, zr::local_header::crc32, 5);
         PatchLocal32(a, zr::local_header::uncompressed_size, -7);
         SetFlags(a, zr::flag_data_descriptor);
     },
     ""},
    {"zero-sizes-with-crc", "deflated.zip",
     [](Bytes &a) {
         // Sizes zeroed but the CRC kept, without the flag: the read is expected to succeed.
         zr::put32(At(a, zr::local_header::compressed_size), 0);
         zr::put32(At(a, zr::local_header::uncompressed_size), 0);
     },
     ""},
    {"descriptor-data-damaged", "deflated.zip",
     [](Bytes &a) {
         ZeroLocalCrcAndSizes(a);
         SetFlags(a, zr::flag_data_descriptor);
         // PatchMember32 reads the zeroed local CRC and adds 1, so both headers hold a CRC of 1,
         // which the data cannot match.
         PatchMember32(a, zr::local_header::crc32, 1);
     },
     badCrc},
    {"deflate-cut-in-half", "deflated.zip", HalveCompressed, badDeflate},
    {"deflate-invalid-block", "deflated.zip", BreakFirstBlock, badDeflate},
    {"deflate-size-up", "deflated.zip", [](Bytes &a) { PatchMember32(a, zr::local_header::uncompressed_size, 1); },
     wrongSize},
    {"deflate-size-down", "deflated.zip", [](Bytes &a) { PatchMember32(a, zr::local_header::uncompressed_size, -1); },
     wrongSize},
    // A size its compressed data cannot vouch for: the streaming inflate,
    // whose contents grow (and move) as the bytes arrive.
    {"deflate-size-huge", "deflated.zip", ClaimHugeSize, wrongSize},
    {"large-deflate-size-huge", "large-deflated.zip", ClaimHugeSize, wrongSize},
    {"deflate-size-huge-invalid", "deflated.zip",
     [](Bytes &a) {
         // With both faults, the deflate error is the one expected, not the size mismatch.
         ClaimHugeSize(a);
         BreakFirstBlock(a);
     },
     badDeflate},
    {"deflate-size-huge-cut", "deflated.zip",
     [](Bytes &a) {
         ClaimHugeSize(a);
         HalveCompressed(a);
     },
     badDeflate},
    {"deflate-compressed-past-end", "deflated.zip",
     [](Bytes &a) { PatchMember32(a, zr::local_header::compressed_size, static_cast<int64_t>(a.size())); }, cutShort},
    {"deflate-crc", "deflated.zip", [](Bytes &a) { PatchMember32(a, zr::local_header::crc32, 1); }, badCrc},
    {"stored-crc", "stored.zip", [](Bytes &a) { PatchMember32(a, zr::local_header::crc32, 1 << 24); }, badCrc},
    {"stored-byte-flipped", "stored.zip", [](Bytes &a) { *At(a, Local(a).dataStart + 1000) ^= 0x20; }, badCrc},
    {"stored-size-down", "stored.zip", [](Bytes &a) { PatchStoredSizes(a, -1); }, badCrc},
    {"stored-size-up", "stored.zip", [](Bytes &a) { PatchStoredSizes(a, 1); }, badCrc},
    {"stored-size-past-end", "stored.zip", [](Bytes &a) { PatchStoredSizes(a, static_cast<int64_t>(a.size())); },
     cutShort},
    // Stored data are as long as the member: a compressed size that says
    // otherwise is a damaged record, whichever size is wrong.
    {"stored-compressed-down", "stored.zip", [](Bytes &a) { PatchMember32(a, zr::local_header::compressed_size, -1); },
     sizesDisagree},
    {"stored-compressed-up", "stored.zip", [](Bytes &a) { PatchMember32(a, zr::local_header::compressed_size, 1); },
     sizesDisagree},
    {"stored-uncompressed-down", "stored.zip",
     [](Bytes &a) { PatchMember32(a, zr::local_header::uncompressed_size, -1); }, sizesDisagree},
    {"stored-uncompressed-past-end", "stored.zip",
     [](Bytes &a) { PatchMember32(a, zr::local_header::uncompressed_size, static_cast<int64_t>(a.size())); },
     sizesDisagree},
    // A copy of the local header put right before the central directory,
    // which is pointed at it: its data run into the end of the file.
    {"stored-data-run-past-end", "stored.zip",
     [](Bytes &a) {
         // A copy of the local header, up to the data start, is put where the central directory
         // began; the central header, pushed along by dataStart bytes, is then pointed at the
         // copy. The copy's data start inside the central directory and end record, and its stored
         // size runs past the end of the file.
         const LocalFields local = Local(a);
         const std::size_t central = CentralStart(a);
         a.insert(central, a.substr(0, local.dataStart));
         zr::put32(At(a, central + local.dataStart + zr::central_header::local_header_offset),
                   static_cast<uint32_t>(central));
     },
     cutShort},
};

// errno is cleared before each open, so the EIO checked afterwards comes from that open.
TEST_F(MemberChannelTest, DamagedMembersFailTheOpenWithTheMemberAndTheReason) {
    for (std::size_t i = 0; i < std::size(damages); ++i) {
        const Damage &damage = damages[i];
        Bytes archive = Fixture(damage.fixture);
        damage.apply(archive);
        const std::string member = Mount(damage.name, archive);
        Tcl_SetErrno(0);
        const auto contents = ReadMember(member);
        if (*damage.reason == '\0') {
            const std::string fixture = damage.fixture;
            // Drops the four characters ".zip" to find the fixture's contents file.
            EXPECT_EQ(contents, Fixture((fixture.substr(0, fixture.size() - 4) + ".data").c_str())) << damage.name;
            continue;
        }
        EXPECT_EQ(contents, std::nullopt) << damage.name;
        EXPECT_EQ(std::string(Tcl_GetStringResult(interp_)),
                  "corrupt member \"" + member + "\": " + damage.reason) << damage.name;
        EXPECT_EQ(Tcl_GetErrno(), EIO) << damage.name;
    }
}

// Local headers that are not the member's own, in an archive that did not
// change since it was mounted: the open refuses them, and reads nothing.
const Damage foreignHeaders[] = {
    {"other-crc", "deflated.zip", [](Bytes &a) { PatchLocal32(a, zr::local_header::crc32, 1); }, ""},
    {"other-size", "stored.zip", [](Bytes &a) { PatchLocal32(a, zr::local_header::uncompressed_size, -1); }, ""},
    {"other-compressed-size", "deflated.zip",
     [](Bytes &a) { PatchLocal32(a, zr::local_header::compressed_size, 1); }, ""},
    {"zero-sizes-other-crc", "deflated.zip",
     [](Bytes &a) {
         ZeroLocalCrcAndSizes(a);
         zr::put32(At(a, zr::local_header::crc32), 12345);
     },
     ""},
    {"other-name", "stored.zip", [](Bytes &a) { a[zr::local_header::name] = 'n'; }, ""},
    {"longer-name", "stored.zip", [](Bytes &a) { zr::put16(At(a, zr::local_header::name_length), 2); }, ""},
    {"name-and-extra-past-end", "stored.zip",
     [](Bytes &a) {
         // Name and extra lengths of 65535 each: together they claim far more bytes than the file
         // holds.
         zr::put16(At(a, zr::local_header::name_length), 0xFFFF);
         zr::put16(At(a, zr::local_header::extra_length), 0xFFFF);
     },
     ""},
};

TEST_F(MemberChannelTest, AnotherMembersLocalHeaderFailsTheOpen) {
    for (const Damage &damage : foreignHeaders) {
        Bytes archive = Fixture(damage.fixture);
        damage.apply(archive);
        const std::string member = Mount(damage.name, archive);
        EXPECT_EQ(ReadMember(member), std::nullopt) << damage.name;
        EXPECT_EQ(std::string(Tcl_GetStringResult(interp_)), "local header mismatch: " + member) << damage.name;
    }
}

// The channel names matching vfs_* are the same before and after the failed open.
TEST_F(MemberChannelTest, AFailedOpenLeavesNoChannelBehind) {
    Bytes archive = Fixture("deflated.zip");
    PatchLocal32(archive, zr::local_header::crc32, 1);
    const std::string member = Mount("nochannel", archive);
    ASSERT_EQ(Tcl_Eval(interp_, "file channels vfs_*"), TCL_OK);
    const std::string channelsBefore = Tcl_GetStringResult(interp_);
    EXPECT_EQ(Open(member), nullptr);
    ASSERT_EQ(Tcl_Eval(interp_, "file channels vfs_*"), TCL_OK);
    EXPECT_EQ(Tcl_GetStringResult(interp_), channelsBefore);
}

// The archive is encrypted by bsdtar with a passphrase other than the reader's, once stored and
// once deflated.
TEST_F(MemberChannelTest, EncryptedMemberUnderAnotherPasswordFailsTheOpen) {
    const fs::path source = *dir_ / "secret.txt";
    WriteFile(source, Fixture("deflated.data"));
    for (const char *compression : {"store", "deflate"}) {
        const fs::path archive = *dir_ / (std::string("wrongpw-") + compression + ".zip");
        const std::string command = "cd '" + dir_->string() + "' && bsdtar --format zip --options zip:compression=" +
                                    compression + ",zip:encryption=zipcrypt --passphrase not-the-built-in -cf '" +
                                    archive.string() + "' secret.txt";
        ASSERT_EQ(std::system(command.c_str()), 0);
        // bsdtar leaves the sizes to the data descriptor: put them into the
        // local header, as a writer that can seek back does.
        Bytes bytes = ReadFile(archive);
        const std::size_t central = CentralStart(bytes);
        // Copies 12 bytes, the CRC and then the two sizes, which follow one another in both
        // headers.
        std::memcpy(At(bytes, zr::local_header::crc32), At(bytes, central + zr::central_header::crc32), 12);
        const std::string mountPoint = Mount(std::string("wrong-") + compression, bytes);
        // The mount point returned ends in "m", so dropping that character leaves the trailing "/"
        // for the member name.
        const std::string member = mountPoint.substr(0, mountPoint.size() - 1) + "secret.txt";
        EXPECT_EQ(ReadMember(member), std::nullopt) << compression;
        EXPECT_EQ(std::string(Tcl_GetStringResult(interp_)).rfind("corrupt member \"" + member + "\": ", 0), 0u)
            << Tcl_GetStringResult(interp_);
    }
}

// A reader on the archive file's one member, standing at its data as an
// open leaves it; the caller closes the channel. Null when that fails.
Tcl_Channel StartReader(MemberReader &reader, const fs::path &path, Bytes &archive) {
    // Opens the archive file straight through Tcl, without the archive file system, and seeks to
    // the one member's data, as an open leaves the reader before reading the contents.
    Tcl_Channel channel = Tcl_OpenFileChannel(nullptr, path.c_str(), "r", 0);
    if (channel == nullptr) return nullptr;
    Tcl_SetChannelOption(nullptr, channel, "-translation", "binary");
    reader.data = ArchiveFileReader(channel);
    if (!reader.data.Seek(static_cast<int64_t>(Local(archive).dataStart))) {
        Tcl_Close(nullptr, channel);
        return nullptr;
    }
    return channel;
}

// The encryption header is 12 bytes: a deflated member with 11 or 5 compressed bytes cannot hold
// it. An encrypted stored member of 1000 bytes must have 1012 compressed, so 1000 and 1011
// disagree, as does 5 for size 0; an unencrypted stored member must have equal sizes, so 999 and
// 1001 disagree.
TEST_F(MemberChannelTest, ReadMemberContentsReadsNoByteBeyondTheCompressedSize) {
    // An encrypted member whose compressed size cannot even hold the
    // encryption header, and stored ones whose sizes disagree: reading as
    // the uncompressed size says would go on into the bytes that follow,
    // another record's.
    Bytes archive = Fixture("stored.zip");
    const fs::path path = *dir_ / "beyond.zip";
    WriteFile(path, archive);
    const struct {
        int method;
        bool encrypted;
        int64_t size, compressed;
        MemberFault fault;
    } cases[] = {
        {8, true, 1000, 11, MemberFault::noEncryptionHeader},
        {8, true, 0, 5, MemberFault::noEncryptionHeader},
        {0, true, 1000, 1000, MemberFault::sizesDisagree},
        {0, true, 1000, 1011, MemberFault::sizesDisagree},
        {0, true, 0, 5, MemberFault::sizesDisagree},
        {0, false, 1000, 999, MemberFault::sizesDisagree},
        {0, false, 1000, 1001, MemberFault::sizesDisagree},
    };
    for (const auto &c : cases) {
        MemberReader reader;
        Tcl_Channel channel = StartReader(reader, path, archive);
        ASSERT_NE(channel, nullptr);
        // The fields an open would fill from the headers, set by hand.
        reader.method = c.method;
        reader.isEncrypted = c.encrypted;
        reader.size = c.size;
        reader.compressedLeft = c.compressed;
        EXPECT_EQ(ReadMemberContents(reader), c.fault) << c.method << " " << c.size << " " << c.compressed;
        // On any fault the size is left at 0.
        EXPECT_EQ(reader.size, 0);
        Tcl_Close(nullptr, channel);
    }
}

TEST_F(MemberChannelTest, ReadMemberContentsReportsAFailedDecode) {
    // Called directly: a stream that fails reports why, and nothing of it
    // is kept.
    Bytes invalid = Fixture("deflated.zip");
    (*At(invalid, Local(invalid).dataStart)) = 0xFF;
    const fs::path path = *dir_ / "direct.zip";
    WriteFile(path, invalid);
    MemberReader reader;
    Tcl_Channel archive = StartReader(reader, path, invalid);
    ASSERT_NE(archive, nullptr);
    reader.method = 8;
    reader.size = 1000;
    reader.compressedLeft = static_cast<int64_t>(Local(invalid).compressedSize);
    // The failed decode keeps no contents: the buffer is released.
    EXPECT_EQ(ReadMemberContents(reader), MemberFault::badData);
    EXPECT_EQ(reader.size, 0);
    EXPECT_EQ(reader.contents.data(), nullptr);
    Tcl_Close(nullptr, archive);
}

}  // namespace
