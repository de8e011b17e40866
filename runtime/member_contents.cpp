// Producing a member's uncompressed bytes: reading it from the archive,
// decrypting it with the built-in archive password, inflating it.
#include "member_reader.h"

#include "trad_crypt.h"

#include <sys/mman.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

namespace {

// Large contents are written once from start to end: huge pages spare the
// kernel most of the page faults. Only a hint; failures do not matter.
void AskForHugePages(unsigned char *bytes, int64_t size) {
    constexpr int64_t hugePage = int64_t{2} << 20;
    if (size < 4 * hugePage) return;
    const auto start = (reinterpret_cast<uintptr_t>(bytes) + hugePage - 1) & ~static_cast<uintptr_t>(hugePage - 1);
    const auto end = (reinterpret_cast<uintptr_t>(bytes) + static_cast<uintptr_t>(size)) &
                     ~static_cast<uintptr_t>(hugePage - 1);
    if (end > start) madvise(reinterpret_cast<void *>(start), end - start, MADV_HUGEPAGE);
}

}  // namespace

bool MemberContents::Reserve(int64_t wanted) {
    if (wanted <= capacity_) return true;
    void *grown = std::realloc(bytes_, static_cast<std::size_t>(wanted));
    if (grown == nullptr) return false;
    bytes_ = static_cast<unsigned char *>(grown);
    capacity_ = wanted;
    AskForHugePages(bytes_, capacity_);
    return true;
}

void MemberContents::Release() {
    std::free(bytes_);
    bytes_ = nullptr;
    capacity_ = 0;
}

namespace {

// Contents start at the size the member can plausibly have and grow by
// doubling from there, up to the size asked for.
constexpr int64_t firstContentsBlock = int64_t{1} << 20;
// Deflate never expands data by more than this factor.
constexpr int64_t largestDeflateRatio = 1032;
// Tcl_Read takes an int count.
constexpr int64_t largestArchiveRead = int64_t{1} << 30;

bool MakeRoom(MemberContents &contents, int64_t produced, int64_t limit) {
    if (contents.capacity() > produced) return true;
    const int64_t wanted = std::min(limit, std::max(firstContentsBlock, contents.capacity() * 2));
    return contents.Reserve(wanted);
}

// Reads up to count bytes; a failed read counts as none read.
int64_t ReadArchive(Tcl_Channel channel, unsigned char *destination, int64_t count) {
    int64_t got = 0;
    while (got < count) {
        const int piece = static_cast<int>(std::min(count - got, largestArchiveRead));
        const int n = Tcl_Read(channel, reinterpret_cast<char *>(destination + got), piece);
        if (n <= 0) break;
        got += n;
        if (n < piece) break;
    }
    return got;
}

void DecryptInPlace(unsigned char *bytes, int64_t count) {
    for (int64_t i = 0; i < count; ++i) {
        bytes[i] = static_cast<unsigned char>(trad_crypt_update_keys(bytes[i] ^ trad_crypt_stream_byte()));
    }
}

// Sets the keys from the built-in password and runs them over the
// encryption header; its check bytes are not compared.
void StartDecryption(MemberReader &reader) {
    crc_table_ptr = get_crc_table();
    char password[archive_password_length + 1];
    trad_crypt_init_keys(build_archive_password(password));
    explicit_bzero(password, sizeof password);
    unsigned char header[12];
    const int64_t got = ReadArchive(reader.archiveChannel, header, sizeof header);
    if (got == static_cast<int64_t>(sizeof header)) DecryptInPlace(header, got);
    // The header is part of the compressed size but not of the data.
    reader.compressedLeft = std::max<int64_t>(0, reader.compressedLeft - got);
}

// Room for the whole member in one allocation when its compressed size
// makes the uncompressed size believable; a header that claims more than
// its data can give gets memory only as bytes arrive.
void ReservePlausible(MemberReader &reader, int64_t count) {
    const int64_t ratio = reader.method == 0 ? 1 : largestDeflateRatio;
    const int64_t input =
        reader.bytesInFile < 0 ? reader.compressedLeft : std::min(reader.compressedLeft, reader.bytesInFile);
    const int64_t plausible = std::max(firstContentsBlock, (input + 1) * ratio);
    reader.contents.Reserve(std::min(count, plausible));
}

int64_t ReadStored(MemberReader &reader, int64_t count, int *errorCode) {
    int64_t produced = 0;
    while (produced < count) {
        if (!MakeRoom(reader.contents, produced, count)) {
            *errorCode = ENOMEM;
            break;
        }
        const int64_t room = std::min(reader.contents.capacity(), count) - produced;
        unsigned char *at = reader.contents.data() + produced;
        const int64_t got = ReadArchive(reader.archiveChannel, at, room);
        if (reader.isEncrypted) DecryptInPlace(at, got);
        produced += got;
        if (got < room) break;  // end of file or a failed read
    }
    reader.size = produced;
    return *errorCode == 0 ? produced : -1;
}

int64_t ReadDeflated(MemberReader &reader, int64_t count, int *errorCode) {
    if (!reader.inflateReady) {
        reader.size = 0;
        *errorCode = Z_MEM_ERROR;
        return -1;
    }
    z_stream &stream = reader.inflateState;
    stream.avail_out = 0;
    int64_t produced = 0;
    int status = Z_OK;
    while (produced < count) {
        if (stream.avail_out == 0) {
            if (!MakeRoom(reader.contents, produced, count)) {
                *errorCode = ENOMEM;
                break;
            }
            const int64_t room = std::min(reader.contents.capacity(), count) - produced;
            stream.next_out = reader.contents.data() + produced;
            stream.avail_out = static_cast<uInt>(std::min<int64_t>(room, UINT_MAX));
        }
        if (stream.avail_in == 0) {
            const int64_t want = std::min<int64_t>(reader.compressedLeft, MemberReader::inputBufferSize);
            const int64_t got = ReadArchive(reader.archiveChannel, reader.inputBuffer.get(), want);
            if (reader.isEncrypted) DecryptInPlace(reader.inputBuffer.get(), got);
            reader.compressedLeft -= got;
            stream.next_in = reader.inputBuffer.get();
            stream.avail_in = static_cast<uInt>(got);
        }
        status = inflate(&stream, Z_NO_FLUSH);
        produced = stream.next_out - reader.contents.data();
        if (status != Z_OK) break;
    }
    reader.size = produced;
    if (*errorCode == 0 && produced < count) {
        // A stream that ends early is as much a failure as a broken one.
        *errorCode = status == Z_STREAM_END ? 1 : status;
    }
    return *errorCode == 0 ? produced : -1;
}

}  // namespace

int64_t ReadMemberContents(MemberReader &reader, int64_t count, int *errorCode) {
    *errorCode = 0;
    count = std::min(count, reader.size);
    if (count <= 0) return 0;
    if (reader.isEncrypted) StartDecryption(reader);
    ReservePlausible(reader, count);
    const int64_t produced =
        reader.method == 0 ? ReadStored(reader, count, errorCode) : ReadDeflated(reader, count, errorCode);
    reader.position = 0;
    return produced;
}
