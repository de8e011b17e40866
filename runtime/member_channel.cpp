// The read-only "vfs" channels on archive members.
#include "archive_identity.h"
#include "archive_mount.h"
#include "member_reader.h"
#include "zip_records.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

// Compression methods and encryption the reader knows: stored and
// deflated data; the traditional encryption, but not the strong one (flag
// bit 6) nor AES (its own method number).
constexpr uint16_t storedMethod = 0;
constexpr uint16_t deflatedMethod = 8;
constexpr uint16_t aesMethod = 99;
constexpr uint16_t strongEncryptionFlag = 0x0040;

int MemberChannelClose(ClientData instanceData, Tcl_Interp *interp);
int MemberChannelInput(ClientData instanceData, char *buf, int toRead, int *errorCodePtr);
int MemberChannelOutput(ClientData instanceData, const char *buf, int toWrite, int *errorCodePtr);
int MemberChannelSeek(ClientData instanceData, long offset, int mode, int *errorCodePtr);
void MemberChannelWatch(ClientData instanceData, int mask);
int MemberChannelGetHandle(ClientData instanceData, int direction, ClientData *handlePtr);

// The first driver interface (version 0): no blocking-mode procedure.
const Tcl_ChannelType MemberChannelType = {
    "vfs",
    static_cast<Tcl_ChannelTypeVersion>(nullptr),
    MemberChannelClose,
    MemberChannelInput,
    MemberChannelOutput,
    MemberChannelSeek,
    nullptr,  // set option
    nullptr,  // get option
    MemberChannelWatch,
    MemberChannelGetHandle,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
};

std::atomic<unsigned> MemberChannelCount = 1;

constexpr int archiveBufferSize = 65536;
constexpr int64_t largeMemberBuffer = 65536;

// Archives whose file the calling thread is opening for a member right
// now, innermost last. Such an open comes back here only on its own thread.
thread_local std::vector<const MountedArchive *> archivesBeingOpened;

MemberReader *ReaderOf(ClientData instanceData) { return static_cast<MemberReader *>(instanceData); }

int MemberChannelClose(ClientData instanceData, Tcl_Interp *) {
    MemberReader *reader = ReaderOf(instanceData);
    if (reader->readableTimer != nullptr) Tcl_DeleteTimerHandler(reader->readableTimer);
    reader->contents.Release();
    delete reader;
    return 0;
}

int MemberChannelInput(ClientData instanceData, char *buf, int toRead, int *errorCodePtr) {
    MemberReader *reader = ReaderOf(instanceData);
    const int64_t count = std::min<int64_t>(toRead, reader->size - reader->position);
    if (count <= 0) return 0;
    std::memcpy(buf, reader->contents.data() + reader->position, static_cast<std::size_t>(count));
    reader->position += count;
    *errorCodePtr = 0;
    return static_cast<int>(count);
}

int MemberChannelOutput(ClientData, const char *, int, int *errorCodePtr) {
    *errorCodePtr = EINVAL;
    return -1;
}

int MemberChannelSeek(ClientData instanceData, long offset, int mode, int *errorCodePtr) {
    MemberReader *reader = ReaderOf(instanceData);
    int64_t base = 0;
    switch (mode) {
    case SEEK_SET: base = 0; break;
    case SEEK_CUR: base = reader->position; break;
    case SEEK_END: base = reader->size; break;
    default: *errorCodePtr = EINVAL; return -1;
    }
    // Sizes stay below 2 GiB (larger members are refused at open): once the
    // offset is known to be that small too, the sum cannot overflow and the
    // result fits the int this interface returns.
    if (offset < -INT64_C(0x80000000) || offset > INT64_C(0x80000000)) {
        *errorCodePtr = EINVAL;
        return -1;
    }
    const int64_t target = base + static_cast<int64_t>(offset);
    if (target < 0 || target > reader->size) {
        *errorCodePtr = EINVAL;
        return -1;
    }
    reader->position = target;
    return static_cast<int>(target);
}

void MemberChannelReadable(ClientData instanceData) {
    MemberReader *reader = ReaderOf(instanceData);
    reader->readableTimer = nullptr;
    // Tcl asks for the events again (through the watch procedure) as long
    // as a handler still wants them.
    if (reader->watchingReadable) Tcl_NotifyChannel(reader->channel, TCL_READABLE);
}

// The contents are all in memory: whenever Tcl watches for readable events,
// one is due at once, as for a file or an in-memory channel of Tcl's own.
void MemberChannelWatch(ClientData instanceData, int mask) {
    MemberReader *reader = ReaderOf(instanceData);
    reader->watchingReadable = (mask & TCL_READABLE) != 0;
    if (reader->watchingReadable && reader->readableTimer == nullptr) {
        reader->readableTimer = Tcl_CreateTimerHandler(0, MemberChannelReadable, reader);
    } else if (!reader->watchingReadable && reader->readableTimer != nullptr) {
        Tcl_DeleteTimerHandler(reader->readableTimer);
        reader->readableTimer = nullptr;
    }
}

int MemberChannelGetHandle(ClientData, int, ClientData *) { return TCL_ERROR; }

// Sizes of 2 GiB or more do not fit the positions of this channel type.
constexpr uint64_t largestMember = 0x7FFFFFFF;

void ReportOpenFailure(Tcl_Interp *interp, const char *message, const char *path) {
    if (interp != nullptr) Tcl_AppendResult(interp, message, path, static_cast<char *>(nullptr));
}

// The message is the open's result; `source`, which puts its own message
// in its place, reports the error code.
template <typename... Texts>
void ReportMemberFailure(Tcl_Interp *interp, int errorCode, const Texts *...texts) {
    Tcl_SetErrno(errorCode);
    if (interp != nullptr) {
        Tcl_ResetResult(interp);
        Tcl_AppendResult(interp, texts..., static_cast<char *>(nullptr));
    }
}

// A member that cannot be read as its central directory entry describes
// it: when the archive file is no longer the one that was mounted, that is
// the reason, whatever else went wrong.
void ReportUnreadableMember(Tcl_Interp *interp, Tcl_Channel archive, const ArchiveEntry &entry,
                            const char *message, const char *reason = nullptr) {
    const MountedArchive &mounted = *entry.archive;
    if (ArchiveChangedSinceMount(mounted, archive)) {
        ReportMemberFailure(interp, EIO, "archive \"", mounted.archivePath.c_str(),
                            "\" changed since it was mounted (member \"", entry.fullPath(), "\")");
    } else if (reason != nullptr) {
        ReportMemberFailure(interp, EIO, message, entry.fullPath(), "\": ", reason);
    } else {
        ReportMemberFailure(interp, EIO, message, entry.fullPath());
    }
}

// True, with the reason reported, for a member the reader cannot produce
// at all.
bool RefuseUnsupported(Tcl_Interp *interp, const ArchiveEntry &entry, const LocalHeader &header) {
    const bool encrypted = (header.flags & zip_records::flag_encrypted) != 0;
    if (encrypted && ((header.flags & strongEncryptionFlag) != 0 || header.method == aesMethod)) {
        ReportMemberFailure(interp, ENOTSUP, "unsupported encryption: ", entry.fullPath());
        return true;
    }
    if (header.method != storedMethod && header.method != deflatedMethod) {
        const std::string method = std::to_string(header.method);
        ReportMemberFailure(interp, ENOTSUP, "unsupported compression method ", method.c_str(), ": ", entry.fullPath());
        return true;
    }
    const uint64_t size = std::max(entry.compressedSize, entry.uncompressedSize);
    if (size > largestMember) {
        const std::string figures =
            " (" + std::to_string(size) + " bytes; a member channel holds at most " + std::to_string(largestMember) + ")";
        ReportMemberFailure(interp, EFBIG, "member too large: ", entry.fullPath(), figures.c_str());
        return true;
    }
    return false;
}

}  // namespace

Tcl_Channel OpenMemberChannel(Tcl_Interp *interp, const char *path, int, int) {
    // The entry stays this open's, whatever another thread unmounts
    // meanwhile: no lock is held while the archive is read.
    ArchiveEntry *entry = nullptr;
    std::optional<ArchiveHold> hold;
    {
        const MountTablesReadLock lock;
        entry = FindNormalizedArchiveEntry(path);
        if (entry != nullptr) hold.emplace(entry->archive);
    }
    // Tcl asks only about paths this file system claims: another thread
    // unmounted the archive since, and the path is no longer there.
    if (entry == nullptr) {
        Tcl_SetErrno(ENOENT);
        if (interp != nullptr) {
            Tcl_SetObjResult(interp, Tcl_ObjPrintf("couldn't open \"%s\": %s", path, Tcl_PosixError(interp)));
        }
        return nullptr;
    }
    // As on disk: a directory has no contents to read, and `source` of one
    // must fail rather than run nothing.
    if (entry->isDirectory) {
        Tcl_SetErrno(EISDIR);
        if (interp != nullptr) {
            Tcl_SetObjResult(interp, Tcl_ObjPrintf("couldn't open \"%s\": %s", path, Tcl_PosixError(interp)));
        }
        return nullptr;
    }

    // An archive file that is itself hidden by a recorded path (its own
    // member, or one of an archive that it holds in turn) would be opened
    // through this very procedure again, without end.
    const MountedArchive *mounted = entry->archive;
    if (std::find(archivesBeingOpened.begin(), archivesBeingOpened.end(), mounted) != archivesBeingOpened.end()) {
        ReportOpenFailure(interp, "archive holds its own file: ", mounted->archivePath.c_str());
        return nullptr;
    }
    archivesBeingOpened.push_back(mounted);
    Tcl_Channel archive = Tcl_OpenFileChannel(interp, mounted->archivePath.c_str(), "r", 0);
    archivesBeingOpened.pop_back();
    if (archive == nullptr) return nullptr;
    if (Tcl_SetChannelOption(interp, archive, "-translation", "binary") != TCL_OK ||
        Tcl_SetChannelOption(interp, archive, "-encoding", "binary") != TCL_OK) {
        Tcl_Close(nullptr, archive);
        return nullptr;
    }
    // The headers are small; the data are read in large pieces.
    Tcl_SetChannelBufferSize(archive, archiveBufferSize);

    // Never another member's bytes: the header at the recorded offset must
    // be this member's own.
    LocalHeader header;
    if (!ReadOwnLocalHeader(archive, *entry, header)) {
        ReportUnreadableMember(interp, archive, *entry,
                               entry->onOtherSplit ? "member in another split of a split archive: "
                                                   : "local header mismatch: ");
        Tcl_Close(nullptr, archive);
        return nullptr;
    }
    if (RefuseUnsupported(interp, *entry, header)) {
        Tcl_Close(nullptr, archive);
        return nullptr;
    }

    // The CRC-32 and the sizes are the central directory's: a local header
    // may have left them to a data descriptor.
    auto reader = std::make_unique<MemberReader>();
    reader->isEncrypted = (header.flags & zip_records::flag_encrypted) != 0;
    reader->method = header.method;
    reader->crc = entry->crc;
    reader->size = static_cast<int64_t>(entry->uncompressedSize);
    reader->compressedLeft = static_cast<int64_t>(entry->compressedSize);

    const Tcl_WideInt fileEnd = Tcl_Seek(archive, 0, SEEK_END);
    if (fileEnd >= 0) reader->bytesInFile = std::max<Tcl_WideInt>(0, fileEnd - header.dataStart);
    reader->data = ArchiveFileReader(archive);
    if (!reader->data.Seek(header.dataStart)) reader->bytesInFile = 0;  // no data to be had

    // The whole member is decoded here, so a member that cannot be produced
    // as its header describes it fails the open: no script ever sees part
    // of it, or other bytes, as if they were the member.
    const MemberFault fault = ReadMemberContents(*reader);
    if (fault != MemberFault::none) {
        if (fault == MemberFault::noMemory) {
            ReportMemberFailure(interp, ENOMEM, "not enough memory for member \"", entry->fullPath(), "\"");
        } else {
            ReportUnreadableMember(interp, archive, *entry, "corrupt member \"", MemberFaultText(fault));
        }
        Tcl_Close(nullptr, archive);
        return nullptr;
    }
    // Nothing more is read from the archive: the member channel holds no
    // channel of the thread that opened it, and may move to another thread
    // (thread::transfer) or outlive it.
    reader->data = ArchiveFileReader();
    Tcl_Close(nullptr, archive);

    char name[64];
    std::snprintf(name, sizeof name, "vfs_%jx_%x", static_cast<uintmax_t>(reinterpret_cast<uintptr_t>(entry) >> 12),
                  MemberChannelCount.fetch_add(1, std::memory_order_relaxed));
    MemberReader *owned = reader.release();
    owned->channel = Tcl_CreateChannel(&MemberChannelType, name, owned, TCL_READABLE);
    // Every buffer Tcl reads costs a call and a copy: a large member reads
    // through larger ones (small ones keep Tcl's size).
    if (owned->size > Tcl_GetChannelBufferSize(owned->channel)) {
        Tcl_SetChannelBufferSize(owned->channel, static_cast<int>(std::min<int64_t>(owned->size, largeMemberBuffer)));
    }
    return owned->channel;
}
