// Member channels on archives written by Python's zipfile, and on damaged
// copies of them: every damage opens or fails cleanly and shows only bytes
// that were produced.
#include "archive_mount.h"
#include "member_reader.h"
#include "zip_records.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

namespace fs = std::filesystem;
namespace zr = zip_records;

namespace {

using Bytes = std::string;

Bytes ReadFile(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFile(const fs::path &path, const Bytes &bytes) {
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

unsigned char *At(Bytes &bytes, std::size_t offset) { return reinterpret_cast<unsigned char *>(bytes.data() + offset); }

// Every fixture holds one member "m" whose local header is at offset 0;
// the contents are those Python wrote next to it as NAME.data.
const char *const fixtureScript = R"PY(
import random, sys, zipfile
out = sys.argv[1]
rng = random.Random(5)
text = "".join("line %d of the member, %s\n" % (i, "x" * (i % 40)) for i in range(6000)).encode()
noise = bytes(rng.randrange(256) for _ in range(70000))
for name, data, method in [("stored", noise, zipfile.ZIP_STORED),
                           ("deflated", text, zipfile.ZIP_DEFLATED),
                           ("empty", b"", zipfile.ZIP_STORED)]:
    with zipfile.ZipFile(f"{out}/{name}.zip", "w") as z:
        z.writestr(zipfile.ZipInfo("m", (2020, 5, 17, 10, 30, 0)), data, compress_type=method)
    open(f"{out}/{name}.data", "wb").write(data)
)PY";

class MemberChannelTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        Tcl_FindExecutable(nullptr);
        interp_ = Tcl_CreateInterp();
        ArchivePackageInit(interp_);
        dir_ = new fs::path(fs::temp_directory_path() / ("member_channel_test." + std::to_string(getpid())));
        fs::create_directories(*dir_);
        WriteFile(*dir_ / "make.py", fixtureScript);
        const std::string command = "/usr/bin/python3 '" + (*dir_ / "make.py").string() + "' '" + dir_->string() + "'";
        ASSERT_EQ(std::system(command.c_str()), 0);
    }
    static void TearDownTestSuite() {
        Tcl_DeleteInterp(interp_);
        fs::remove_all(*dir_);
        delete dir_;
    }

    void TearDown() override {
        for (const auto &archive : mounted_) ArchiveUnmount(archive.c_str());
    }

    static Bytes Fixture(const char *name) { return ReadFile(*dir_ / name); }

    // Writes the bytes as an archive and mounts it at /t/<name>.
    std::string Mount(const std::string &name, const Bytes &archive) {
        const fs::path path = *dir_ / (name + ".zip");
        WriteFile(path, archive);
        const std::string mountPoint = "/t/" + name;
        EXPECT_EQ(ArchiveMount(interp_, path.c_str(), mountPoint.c_str()), TCL_OK) << Tcl_GetStringResult(interp_);
        mounted_.push_back(path.string());
        return mountPoint + "/m";
    }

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

TEST_F(MemberChannelTest, StoredDeflatedAndEmptyMembersReadBackByteForByte) {
    for (const char *name : {"stored", "deflated", "empty"}) {
        const std::string member = Mount(name, Fixture((std::string(name) + ".zip").c_str()));
        EXPECT_EQ(ReadMember(member), Fixture((std::string(name) + ".data").c_str())) << name;
    }
}

TEST_F(MemberChannelTest, SeeksStayWithinTheContents) {
    const Bytes data = Fixture("stored.data");
    Tcl_Channel channel = Open(Mount("seek", Fixture("stored.zip")));
    ASSERT_NE(channel, nullptr);
    const Tcl_WideInt size = static_cast<Tcl_WideInt>(data.size());
    EXPECT_EQ(Tcl_Seek(channel, 0, SEEK_END), size);
    EXPECT_EQ(Tcl_Tell(channel), size);
    char byte = 0;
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
    for (const fs::path &member : {dir / "m", archive}) {
        EXPECT_EQ(ReadMember(member.string()), std::nullopt) << member;
        EXPECT_EQ(std::string(Tcl_GetStringResult(interp_)), "archive holds its own file: " + archive.string());
    }
}

// ---- damaged archives ------------------------------------------------------

struct LocalFields {
    std::size_t nameLength, dataStart, compressedSize;
};

LocalFields Local(Bytes &archive) {
    const std::size_t nameLength = zr::get16(At(archive, zr::local_header::name_length));
    const std::size_t extra = zr::get16(At(archive, zr::local_header::extra_length));
    return {nameLength, zr::local_header_size + nameLength + extra,
            zr::get32(At(archive, zr::local_header::compressed_size))};
}

std::size_t CentralStart(const Bytes &archive) {
    Bytes copy = archive;
    const std::size_t end = copy.size() - zr::end_record_size;
    return end - zr::get32(At(copy, end + zr::end_record::directory_size));
}

TEST_F(MemberChannelTest, BrokenLocalHeadersFailTheOpenWithAMessage) {
    Bytes badSignature = Fixture("stored.zip");
    badSignature[0] = 'X';
    EXPECT_EQ(ReadMember(Mount("badsig", badSignature)), std::nullopt);
    EXPECT_STREQ(Tcl_GetStringResult(interp_), "local header mismatch: ");

    // The central directory sends the reader past the end of the file.
    Bytes farOffset = Fixture("stored.zip");
    zr::put32(At(farOffset, CentralStart(farOffset) + zr::central_header::local_header_offset), 0x7FFFFFF0u);
    EXPECT_EQ(ReadMember(Mount("faroffset", farOffset)), std::nullopt);
    EXPECT_STREQ(Tcl_GetStringResult(interp_), "local header mismatch: ");

    // Sizes of 2 GiB or more do not fit the channel's positions.
    for (std::size_t field : {zr::local_header::compressed_size, zr::local_header::uncompressed_size}) {
        Bytes huge = Fixture("deflated.zip");
        zr::put32(At(huge, field), 0x80000000u);
        EXPECT_EQ(ReadMember(Mount("huge" + std::to_string(field), huge)), std::nullopt);
        EXPECT_NE(std::string(Tcl_GetStringResult(interp_)).find("member too large"), std::string::npos);
    }
}

TEST_F(MemberChannelTest, DamagedDataOpensWithOnlyTheBytesProduced) {
    const Bytes text = Fixture("deflated.data");

    // Sizes of 0, as a writer with data descriptors leaves them.
    Bytes zeroSizes = Fixture("deflated.zip");
    zr::put32(At(zeroSizes, zr::local_header::compressed_size), 0);
    zr::put32(At(zeroSizes, zr::local_header::uncompressed_size), 0);
    EXPECT_EQ(ReadMember(Mount("zerosizes", zeroSizes)), Bytes());

    // Compressed data cut short: a true prefix of the contents, no more.
    Bytes cut = Fixture("deflated.zip");
    zr::put32(At(cut, zr::local_header::compressed_size), static_cast<uint32_t>(Local(cut).compressedSize / 2));
    const auto prefix = ReadMember(Mount("cut", cut));
    ASSERT_TRUE(prefix.has_value());
    EXPECT_LT(prefix->size(), text.size());
    EXPECT_EQ(*prefix, text.substr(0, prefix->size()));

    // A stream that is not deflate at all (block type 3 is invalid).
    Bytes invalid = Fixture("deflated.zip");
    (*At(invalid, Local(invalid).dataStart)) = 0xFF;
    EXPECT_EQ(ReadMember(Mount("invalid", invalid)), Bytes());

    // The header promises more than the stream holds.
    Bytes longer = Fixture("deflated.zip");
    zr::put32(At(longer, zr::local_header::uncompressed_size), static_cast<uint32_t>(text.size() * 3));
    EXPECT_EQ(ReadMember(Mount("longer", longer)), text);

    // Name and extra lengths that point past the end of the file.
    for (const char *base : {"stored.zip", "deflated.zip"}) {
        Bytes far = Fixture(base);
        zr::put16(At(far, zr::local_header::name_length), 0xFFFF);
        zr::put16(At(far, zr::local_header::extra_length), 0xFFFF);
        EXPECT_EQ(ReadMember(Mount(std::string("farname") + base[0], far)), Bytes()) << base;
    }
}

TEST_F(MemberChannelTest, StoredMemberCutShortByTheEndOfTheFile) {
    // A copy of the local header is put right before the central directory
    // and the directory pointed at it: its data run into the end of the file.
    Bytes archive = Fixture("stored.zip");
    const LocalFields local = Local(archive);
    const std::size_t central = CentralStart(archive);
    archive.insert(central, archive.substr(0, local.dataStart));
    zr::put32(At(archive, central + local.dataStart + zr::central_header::local_header_offset),
              static_cast<uint32_t>(central));
    const Bytes rest = archive.substr(central + local.dataStart);
    EXPECT_EQ(ReadMember(Mount("short", archive)), rest);
}

TEST_F(MemberChannelTest, EncryptedMemberUnderAnotherPasswordOpensWithoutHarm) {
    const fs::path source = *dir_ / "secret.txt";
    WriteFile(source, Fixture("deflated.data"));
    for (const char *compression : {"store", "deflate"}) {
        const fs::path archive = *dir_ / (std::string("wrongpw-") + compression + ".zip");
        const std::string command = "cd '" + dir_->string() + "' && bsdtar --format zip --options zip:compression=" +
                                    compression + ",zip:encryption=zipcrypt --passphrase not-the-built-in -cf '" +
                                    archive.string() + "' secret.txt";
        ASSERT_EQ(std::system(command.c_str()), 0);
        Bytes bytes = ReadFile(archive);
        const std::string mountPoint = std::string("/t/wrong-") + compression;
        ASSERT_EQ(ArchiveMount(interp_, archive.c_str(), mountPoint.c_str()), TCL_OK);
        mounted_.push_back(archive.string());
        const auto contents = ReadMember(mountPoint + "/secret.txt");
        ASSERT_TRUE(contents.has_value());
        EXPECT_LE(contents->size(), Fixture("deflated.data").size());
        EXPECT_NE(*contents, Fixture("deflated.data"));
    }
}

TEST_F(MemberChannelTest, ReadMemberContentsReportsAFailedDecode) {
    // Called directly: a stream that fails reports its zlib code, and only
    // produced bytes count.
    Bytes invalid = Fixture("deflated.zip");
    (*At(invalid, Local(invalid).dataStart)) = 0xFF;
    const fs::path path = *dir_ / "direct.zip";
    WriteFile(path, invalid);
    Tcl_Channel archive = Tcl_OpenFileChannel(nullptr, path.c_str(), "r", 0);
    ASSERT_NE(archive, nullptr);
    Tcl_SetChannelOption(nullptr, archive, "-translation", "binary");
    Tcl_Seek(archive, Local(invalid).dataStart, SEEK_SET);
    MemberReader reader;
    reader.archiveChannel = archive;
    reader.method = 8;
    reader.inputBuffer = std::make_unique<unsigned char[]>(MemberReader::inputBufferSize);
    reader.inflateReady = inflateInit2(&reader.inflateState, -MAX_WBITS) == Z_OK;
    reader.size = 1000;
    reader.compressedLeft = static_cast<int64_t>(Local(invalid).compressedSize);
    int error = 0;
    EXPECT_EQ(ReadMemberContents(reader, reader.size, &error), -1);
    EXPECT_EQ(error, Z_DATA_ERROR);
    EXPECT_EQ(reader.size, 0);
    inflateEnd(&reader.inflateState);
    Tcl_Close(nullptr, archive);
}

}  // namespace
