// Reading one archive member into memory for a "vfs" channel: the member's
// whole contents are produced (decrypted, inflated) when the channel opens,
// and reads and seeks are then served from memory.
#pragma once
#include <tcl.h>
#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <memory>

// A growable block of contents bytes; it grows only as bytes are produced,
// so a header that claims a huge size costs no memory by itself.
class MemberContents {
public:
    MemberContents() = default;
    MemberContents(const MemberContents &) = delete;
    MemberContents &operator=(const MemberContents &) = delete;
    ~MemberContents() { std::free(bytes_); }

    unsigned char *data() { return bytes_; }
    const unsigned char *data() const { return bytes_; }
    int64_t capacity() const { return capacity_; }
    // Makes room for at least `wanted` bytes; false when memory ran out.
    bool Reserve(int64_t wanted);
    void Release();

private:
    unsigned char *bytes_ = nullptr;
    int64_t capacity_ = 0;
};

struct MemberReader {
    static constexpr int inputBufferSize = 32768;

    int64_t size = 0;             // bytes available in contents once read
    int64_t compressedLeft = 0;   // compressed bytes not yet read from the archive
    int64_t bytesInFile = -1;     // archive bytes from the member's data on; -1 unknown
    int64_t position = 0;
    Tcl_Channel archiveChannel = nullptr;  // null once the exit handler ran
    std::unique_ptr<unsigned char[]> inputBuffer;  // compressed members only
    MemberContents contents;
    z_stream inflateState{};
    bool inflateReady = false;
    bool isEncrypted = false;
    int method = 0;               // 0 stored, anything else deflate

    // Readable events: the contents are in memory, so the channel is always
    // readable; a zero-delay timer tells Tcl so while it watches for them.
    Tcl_Channel channel = nullptr;
    Tcl_TimerToken readableTimer = nullptr;
    bool watchingReadable = false;
};

// Produces up to `count` uncompressed bytes of the member into
// reader.contents and returns how many, with *errorCode 0; on a read or
// decode failure returns -1 with the code. In both cases reader.size ends
// as the number of bytes actually produced, so the channel never shows
// bytes that were not there.
int64_t ReadMemberContents(MemberReader &reader, int64_t count, int *errorCode);

// The open procedure of the archive file system: a read-only "vfs" channel
// on the recorded member `path`, or null.
Tcl_Channel OpenMemberChannel(Tcl_Interp *interp, const char *path, int mode, int permissions);
