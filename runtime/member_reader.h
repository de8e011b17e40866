// Reading one archive member into memory for a "vfs" channel: the member's
// whole contents are produced (decrypted, inflated) and checked when the
// channel opens, and reads and seeks are then served from memory.
#pragma once
#include "archive_file_reader.h"
#include "large_block.h"

#include <tcl.h>

#include <cstdint>

// A growable block of bytes (a member's contents, its compressed data); it
// grows only as bytes arrive, so a header that claims a huge size costs no
// memory by itself. Large blocks come whole in huge pages (LargeBlock):
// a page fault costs far more than the bytes it maps.
class ByteBuffer {
public:
    unsigned char *data() { return static_cast<unsigned char *>(block_.data()); }
    const unsigned char *data() const { return static_cast<const unsigned char *>(block_.data()); }
    int64_t capacity() const { return static_cast<int64_t>(block_.size()); }
    // Makes room for at least `wanted` bytes, keeping those held; false
    // when memory ran out (the bytes held are then kept as they were).
    bool Reserve(int64_t wanted);
    void Release() { block_ = LargeBlock(); }

private:
    LargeBlock block_;
};

// Why a member's contents could not be produced as its header describes them.
enum class MemberFault {
    none,
    cutShort,            // the archive file ends before the member's data does
    sizesDisagree,       // a stored member's compressed size is not its size (and encryption header)
    noEncryptionHeader,  // the compressed size is too small to hold the encryption header
    badData,             // the deflate data are invalid
    wrongSize,           // inflating gives another size than the header's
    crcMismatch,         // the bytes produced are not the ones the header's CRC-32 belongs to
    noMemory,
};

// The reason as the open's error message gives it.
const char *MemberFaultText(MemberFault fault);

struct MemberReader {
    int64_t size = 0;             // uncompressed size from the header; bytes in contents once read
    int64_t compressedLeft = 0;   // compressed bytes not yet read from the archive
    int64_t bytesInFile = -1;     // archive bytes from the member's data on; -1 unknown
    int64_t position = 0;
    uint32_t crc = 0;             // the central directory's CRC-32 of the uncompressed bytes
    bool isEncrypted = false;
    int method = 0;               // 0 stored, 8 deflated (no other method is read)
    ArchiveFileReader data;       // the archive's bytes from the member's data on, while the open reads them
    ByteBuffer contents;

    // Readable events: the contents are in memory, so the channel is always
    // readable; a zero-delay timer tells Tcl so while it watches for them.
    Tcl_Channel channel = nullptr;
    Tcl_TimerToken readableTimer = nullptr;
    bool watchingReadable = false;
};

// Produces the member's whole contents into reader.contents from
// reader.data, which stands at the member's data (for an encrypted member,
// at its encryption header), and checks them against the header:
// returns MemberFault::none, with reader.size the number of bytes, or
// what is wrong, with reader.size 0.
MemberFault ReadMemberContents(MemberReader &reader);

struct ArchiveEntry;

// What an open takes from a member's local header.
struct LocalHeader {
    uint16_t flags = 0;
    uint16_t method = 0;
    int64_t dataStart = 0;  // where the member's data (or its encryption header) begin
};

// Reads the local header at the entry's offset into `header`: true when it
// is the entry's own, with the member's name and with a CRC-32 and sizes
// that are the central directory's (or were left to a data descriptor).
bool ReadOwnLocalHeader(Tcl_Channel archive, const ArchiveEntry &entry, LocalHeader &header);

// The open procedure of the archive file system: a read-only "vfs" channel
// on the recorded member that `path` names (in any spelling), or null with
// the reason in the interpreter's result (when one is given); a recorded
// directory fails with EISDIR.
Tcl_Channel OpenMemberChannel(Tcl_Interp *interp, const char *path, int mode, int permissions);
