// Producing a member's uncompressed bytes: reading it from the archive,
// decrypting it with the built-in archive password, inflating it, and
// checking the result against the sizes and the CRC-32 of its header.
#include "member_reader.h"

#include "trad_crypt.h"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <utility>

bool ByteBuffer::Reserve(int64_t wanted) {
    if (wanted <= capacity()) return true;
    LargeBlock grown(static_cast<std::size_t>(wanted));
    if (grown.data() == nullptr) return false;
    if (capacity() > 0) std::memcpy(grown.data(), block_.data(), block_.size());
    block_ = std::move(grown);
    return true;
}

const char *MemberFaultText(MemberFault fault) {
    switch (fault) {
    case MemberFault::none: return "no fault";
    case MemberFault::cutShort: return "data cut short by the end of the archive";
    case MemberFault::sizesDisagree: return "compressed and uncompressed sizes of a stored member disagree";
    case MemberFault::noEncryptionHeader: return "compressed size too small for the encryption header";
    case MemberFault::badData: return "invalid or incomplete deflate data";
    case MemberFault::wrongSize: return "inflated size differs from the header";
    case MemberFault::crcMismatch: return "CRC mismatch";
    case MemberFault::noMemory: return "not enough memory";
    }
    return "unknown fault";
}

namespace {

// Contents of unknown real size start here and grow by doubling.
constexpr int64_t firstContentsBlock = int64_t{1} << 20;
// Deflate never expands data by more than this factor.
constexpr int64_t largestDeflateRatio = 1032;
// Pieces of compressed data read for the streaming inflate.
constexpr int64_t streamingPiece = 32768;
constexpr int64_t encryptionHeaderSize = 12;

bool MakeRoom(ByteBuffer &contents, int64_t produced, int64_t limit) {
    if (contents.capacity() > produced) return true;
    const int64_t wanted = std::min(limit, std::max(firstContentsBlock, contents.capacity() * 2));
    return contents.Reserve(wanted);
}

void DecryptInPlace(unsigned char *bytes, int64_t count) {
    for (int64_t i = 0; i < count; ++i) {
        bytes[i] = static_cast<unsigned char>(trad_crypt_update_keys(bytes[i] ^ trad_crypt_stream_byte()));
    }
}

// Sets the keys from the built-in password and runs them over the
// encryption header; its check bytes are not compared (the CRC-32 of the
// result tells a wrong password).
MemberFault StartDecryption(MemberReader &reader) {
    // The header is part of the compressed size: bytes beyond that are
    // another record's.
    if (reader.compressedLeft < encryptionHeaderSize) return MemberFault::noEncryptionHeader;
    crc_table_ptr = get_crc_table();
    char password[archive_password_length + 1];
    trad_crypt_init_keys(build_archive_password(password));
    explicit_bzero(password, sizeof password);
    unsigned char header[encryptionHeaderSize];
    const int64_t got = reader.data.Read(header, encryptionHeaderSize);
    if (got != encryptionHeaderSize) return MemberFault::cutShort;
    DecryptInPlace(header, got);
    // Part of the file's bytes, but not of the data.
    reader.compressedLeft -= got;
    if (reader.bytesInFile >= 0) reader.bytesInFile -= got;
    return MemberFault::none;
}

// Produces into contents; on success the number of bytes produced.
struct Produced {
    MemberFault fault = MemberFault::none;
    int64_t count = 0;
};

Produced ReadStored(MemberReader &reader) {
    const int64_t count = reader.size;
    if (reader.bytesInFile >= 0) {
        if (count > reader.bytesInFile) return {MemberFault::cutShort};
        if (!reader.contents.Reserve(count)) return {MemberFault::noMemory};
    }
    Produced result;
    while (result.count < count) {
        if (!MakeRoom(reader.contents, result.count, count)) return {MemberFault::noMemory};
        const int64_t room = std::min(reader.contents.capacity(), count) - result.count;
        unsigned char *at = reader.contents.data() + result.count;
        const int64_t got = reader.data.Read(at, room);
        if (reader.isEncrypted) DecryptInPlace(at, got);
        result.count += got;
        if (got < room) return {MemberFault::cutShort};
    }
    return result;
}

struct DecompressorDeleter {
    void operator()(libdeflate_decompressor *d) const { libdeflate_free_decompressor(d); }
};

// One call over the whole compressed data, into contents of exactly the
// header's size: for sizes the compressed data can really produce.
Produced InflateWhole(MemberReader &reader) {
    const int64_t compressed = reader.compressedLeft;
    ByteBuffer input;
    if (!input.Reserve(std::max<int64_t>(compressed, 1))) return {MemberFault::noMemory};
    const int64_t got = reader.data.Read(input.data(), compressed);
    reader.compressedLeft -= got;
    if (got < compressed) return {MemberFault::cutShort};
    if (reader.isEncrypted) DecryptInPlace(input.data(), got);

    const int64_t size = reader.size;
    const std::unique_ptr<libdeflate_decompressor, DecompressorDeleter> decompressor(libdeflate_alloc_decompressor());
    if (!decompressor || !reader.contents.Reserve(std::max<int64_t>(size, 1))) return {MemberFault::noMemory};
    std::size_t produced = 0;
    switch (libdeflate_deflate_decompress(decompressor.get(), input.data(), static_cast<std::size_t>(compressed),
                                          reader.contents.data(), static_cast<std::size_t>(size), &produced)) {
    case LIBDEFLATE_SUCCESS:
        if (static_cast<int64_t>(produced) != size) return {MemberFault::wrongSize};
        return {MemberFault::none, size};
    case LIBDEFLATE_INSUFFICIENT_SPACE: return {MemberFault::wrongSize};
    default: return {MemberFault::badData};
    }
}

struct InflateEnder {
    void operator()(z_stream *stream) const { inflateEnd(stream); }
};

// zlib's streaming inflate, with contents that grow only as bytes arrive:
// for a header whose size its compressed data cannot vouch for.
Produced InflateStreaming(MemberReader &reader) {
    z_stream stream{};
    if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) return {MemberFault::noMemory};
    const std::unique_ptr<z_stream, InflateEnder> ender(&stream);
    const auto input = std::make_unique<unsigned char[]>(streamingPiece);
    const int64_t count = reader.size;
    int64_t produced = 0;
    bool inputCut = false;
    int status = Z_OK;
    while (produced < count && status == Z_OK) {
        if (stream.avail_out == 0) {
            if (!MakeRoom(reader.contents, produced, count)) return {MemberFault::noMemory};
            const int64_t room = std::min(reader.contents.capacity(), count) - produced;
            stream.next_out = reader.contents.data() + produced;
            stream.avail_out = static_cast<uInt>(std::min<int64_t>(room, UINT_MAX));
        }
        if (stream.avail_in == 0) {
            const int64_t want = std::min(reader.compressedLeft, streamingPiece);
            const int64_t got = reader.data.Read(input.get(), want);
            if (got < want) inputCut = true;
            if (reader.isEncrypted) DecryptInPlace(input.get(), got);
            reader.compressedLeft -= got;
            stream.next_in = input.get();
            stream.avail_in = static_cast<uInt>(got);
        }
        status = inflate(&stream, Z_NO_FLUSH);
        produced = stream.next_out - reader.contents.data();
    }
    if (produced == count) return {MemberFault::none, count};
    switch (status) {
    case Z_STREAM_END: return {MemberFault::wrongSize};
    case Z_MEM_ERROR: return {MemberFault::noMemory};
    case Z_BUF_ERROR: return {inputCut ? MemberFault::cutShort : MemberFault::badData};
    default: return {MemberFault::badData};
    }
}

Produced ReadDeflated(MemberReader &reader) {
    const int64_t compressed = reader.compressedLeft;
    if (reader.bytesInFile >= 0 && compressed > reader.bytesInFile) return {MemberFault::cutShort};
    const bool sizeVouched = reader.size <= (compressed + 1) * largestDeflateRatio;
    return reader.bytesInFile >= 0 && sizeVouched ? InflateWhole(reader) : InflateStreaming(reader);
}

}  // namespace

MemberFault ReadMemberContents(MemberReader &reader) {
    Produced result;
    // A member of no bytes needs nothing read.
    if (reader.size > 0 || reader.compressedLeft > 0) {
        // Stored data are as long as the member (and its encryption
        // header): any other compressed size is a damaged record, whose
        // size would take the read past the member's end.
        const int64_t storedSize = reader.size + (reader.isEncrypted ? encryptionHeaderSize : 0);
        if (reader.method == 0 && reader.compressedLeft != storedSize) {
            result.fault = MemberFault::sizesDisagree;
        } else if (reader.isEncrypted) {
            result.fault = StartDecryption(reader);
        }
        if (result.fault == MemberFault::none) {
            result = reader.method == 0 ? ReadStored(reader) : ReadDeflated(reader);
        }
    }
    if (result.fault == MemberFault::none &&
        libdeflate_crc32(0, reader.contents.data(), static_cast<std::size_t>(result.count)) != reader.crc) {
        result.fault = MemberFault::crcMismatch;
    }
    if (result.fault != MemberFault::none) {
        reader.contents.Release();
        result.count = 0;
    }
    reader.size = result.count;
    reader.position = 0;
    return result.fault;
}
