// Mounts arbitrary bytes as an archive: the mount must end cleanly (recorded
// members or a message), never read outside its buffers, record only clean
// paths strictly below the mount point and leave nothing behind when
// unmounted. Every recorded member is then opened and read through its
// channel: the open fails with a message or gives a channel whose bytes,
// seeks and end agree with each other, and whose bytes are the member's as
// its central directory entry describes them. A member whose own local
// header leads to data that zlib, on its own, inflates to that size and
// CRC-32 (or, stored, data of both its sizes with that CRC-32) must open,
// unless it is a directory, which never opens.
// Other spellings of a recorded path ("/./", "//", a trailing "/") find
// the same entry; one that climbs out of its directory with ".." and back
// in finds it only when that directory is one. Listing a directory gives
// exactly the newest entries one level below it, as a walk over the whole
// path table finds them.
#include "archive_mount.h"
#include "archive_tree.h"
#include "zip_records.h"

#include <sys/mman.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <string_view>

namespace {

Tcl_Interp *interp;
int archiveFd = -1;
std::string archivePath;
const std::string mountPoint = "/fuzz";

namespace zr = zip_records;

// True when the member's open must succeed: it is no directory, the local
// header at its offset is its own (its name, and a CRC-32 and sizes that
// are the central directory's or left to a data descriptor), it is neither
// encrypted nor compressed otherwise than by deflate, and zlib alone
// produces from its data exactly the central directory's size and CRC-32
// (stored: its two sizes agree).
bool MustOpen(std::string_view archive, const ArchiveEntry &entry) {
    namespace lh = zr::local_header;
    if (entry.isDirectory) return false;
    const uint64_t offset = entry.localHeaderOffset;
    if (offset > archive.size() || archive.size() - offset < zr::local_header_size) return false;
    const auto *header = reinterpret_cast<const unsigned char *>(archive.data() + offset);
    if (!zr::has_signature(header, zr::local_header_sig)) return false;
    const std::size_t nameLength = zr::get16(header + lh::name_length);
    const uint64_t start = offset + zr::local_header_size + nameLength + zr::get16(header + lh::extra_length);
    if (start > archive.size()) return false;
    if (!entry.HasArchiveName(archive.substr(offset + zr::local_header_size, nameLength))) return false;
    const unsigned flags = zr::get16(header + lh::flags);
    const unsigned method = zr::get16(header + lh::method);
    if ((flags & zr::flag_encrypted) != 0 || (method != 0 && method != 8)) return false;
    if ((flags & zr::flag_data_descriptor) == 0) {
        const uint32_t crc = zr::get32(header + lh::crc32);
        const uint32_t compressed = zr::get32(header + lh::compressed_size);
        const uint32_t size = zr::get32(header + lh::uncompressed_size);
        const bool deferred = compressed == 0 && size == 0 && (crc == 0 || crc == entry.crc);
        if (!deferred && (crc != entry.crc || compressed != entry.compressedSize || size != entry.uncompressedSize)) {
            return false;  // Zip64 sizes here are not worked out: the open may go either way
        }
    }
    if (entry.compressedSize > 0x7FFFFFFFu || entry.uncompressedSize > 0x7FFFFFFFu) return false;
    const auto *data = reinterpret_cast<const unsigned char *>(archive.data() + start);
    const uint64_t available = archive.size() - start;
    std::string produced;
    if (method == 0) {
        if (entry.compressedSize != entry.uncompressedSize || entry.uncompressedSize > available) return false;
        produced.assign(reinterpret_cast<const char *>(data), entry.uncompressedSize);
    } else {
        const uint64_t compressed = entry.compressedSize;
        if (compressed > available || entry.uncompressedSize > (compressed + 1) * 1032) return false;
        if (entry.uncompressedSize == 0 && compressed == 0) return entry.crc == 0;
        produced.resize(entry.uncompressedSize + 1);  // room to see a longer stream
        z_stream stream{};
        if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) std::abort();
        stream.next_in = const_cast<unsigned char *>(data);
        stream.avail_in = static_cast<uInt>(compressed);
        stream.next_out = reinterpret_cast<unsigned char *>(produced.data());
        stream.avail_out = static_cast<uInt>(produced.size());
        const int status = inflate(&stream, Z_FINISH);
        produced.resize(stream.total_out);
        inflateEnd(&stream);
        if (status != Z_STREAM_END) return false;
    }
    return produced.size() == entry.uncompressedSize &&
           crc32(0, reinterpret_cast<const unsigned char *>(produced.data()), static_cast<uInt>(produced.size())) ==
               entry.crc;
}

bool IsCleanMemberPath(std::string_view path) {
    if (path.compare(0, mountPoint.size(), mountPoint) != 0) return false;
    // Strictly below the mount point: no member stands for it.
    if (path.size() <= mountPoint.size() + 1 || path[mountPoint.size()] != '/') return false;
    if (path.find("//") != std::string::npos || path.find("/./") != std::string::npos) return false;
    if (path.find("/../") != std::string::npos) return false;
    const auto endsWith = [&](std::string_view tail) {
        return path.size() >= tail.size() && path.compare(path.size() - tail.size(), tail.size(), tail) == 0;
    };
    return !endsWith("/..") && !endsWith("/.") && !endsWith("/");
}

// Opens a member through Tcl's file system layer and reads it all.
void ReadMember(std::string_view archive, const ArchiveEntry *entry) {
    // The path leads to the newest entry of that name, which may be another.
    const ArchiveEntry *served = FindArchiveEntry(entry->fullPath());
    const bool mustOpen = MustOpen(archive, *served);
    Tcl_ResetResult(interp);
    Tcl_Obj *pathObj = Tcl_NewStringObj(entry->fullPath(), -1);
    Tcl_IncrRefCount(pathObj);
    Tcl_SetErrno(0);
    Tcl_Channel channel = Tcl_FSOpenFileChannel(interp, pathObj, "r", 0);
    Tcl_DecrRefCount(pathObj);
    // A directory never opens, and says so.
    if (served->isDirectory && (channel != nullptr || Tcl_GetErrno() != EISDIR)) std::abort();
    if (channel == nullptr) {
        if (*Tcl_GetStringResult(interp) == '\0') std::abort();  // a failed open says why
        if (mustOpen) std::abort();
        return;
    }
    Tcl_SetChannelOption(nullptr, channel, "-translation", "binary");
    std::string contents;
    char buffer[4096];
    int got;
    while ((got = Tcl_Read(channel, buffer, sizeof buffer)) > 0) contents.append(buffer, static_cast<size_t>(got));
    if (got < 0 || !Tcl_Eof(channel)) std::abort();
    if (contents.size() != served->uncompressedSize ||
        crc32(0, reinterpret_cast<const unsigned char *>(contents.data()), static_cast<uInt>(contents.size())) !=
            served->crc) {
        std::abort();  // bytes other than those the central directory describes
    }
    const auto size = static_cast<Tcl_WideInt>(contents.size());
    if (Tcl_Seek(channel, 0, SEEK_END) != size || Tcl_Seek(channel, size + 1, SEEK_SET) != -1) std::abort();
    if (Tcl_Seek(channel, -1, SEEK_SET) != -1 || Tcl_Tell(channel) != size) std::abort();
    for (const int mode : {SEEK_SET, SEEK_CUR, SEEK_END}) {
        if (Tcl_Seek(channel, LONG_MAX, mode) != -1 || Tcl_Seek(channel, LONG_MIN + 1, mode) != -1) std::abort();
    }
    if (size > 0) {
        if (Tcl_Seek(channel, size / 2, SEEK_SET) != size / 2 || Tcl_Read(channel, buffer, 1) != 1 ||
            buffer[0] != contents[static_cast<size_t>(size / 2)]) {
            std::abort();
        }
    }
    if (Tcl_Close(interp, channel) != TCL_OK) std::abort();
}

// Every directory that holds a recorded path lists, through the directory
// index, exactly what the path table holds one level below it, each path
// once; and the spelling that leaves a path's directory by ".." and comes
// back finds the entry when that directory is a directory, else nothing.
void CheckDirectories() {
    std::map<std::string, std::set<std::string>> below;  // directory -> recorded paths one level down
    ArchiveEntryTable.ForEach([&](const ArchiveEntry *entry) {
        const std::string_view path = entry->path();
        below[std::string(path.substr(0, path.rfind('/')))].insert(std::string(path));
    });
    for (const auto &level : below) {
        const std::string &directory = level.first;
        const std::set<std::string> &paths = level.second;
        std::set<std::string> listed;
        ForEachRecordedChild(directory, [&](const ArchiveEntry &entry, const char *name) {
            if (entry.newer != nullptr || ArchiveEntryTable.Find(entry.path()) != &entry) std::abort();
            if (entry.path() != directory + "/" + name) std::abort();
            if (!listed.insert(std::string(entry.path())).second) std::abort();  // listed twice
        });
        if (listed != paths) std::abort();
        const std::size_t slash = directory.rfind('/');
        if (slash == std::string::npos) continue;
        const bool isDirectory = IsDirectory(directory);
        for (const std::string &path : paths) {
            const std::string back = directory + "/.." + directory.substr(slash) + path.substr(directory.size());
            const ArchiveEntry *found = FindNormalizedArchiveEntry(back.c_str());
            if (found != (isDirectory ? ArchiveEntryTable.Find(path) : nullptr)) std::abort();
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    Tcl_FindExecutable(nullptr);
    interp = Tcl_CreateInterp();
    ArchivePackageInit(interp);
    archiveFd = memfd_create("archive", 0);
    if (archiveFd < 0) std::abort();
    archivePath = "/proc/self/fd/" + std::to_string(archiveFd);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (ftruncate(archiveFd, 0) != 0) std::abort();
    for (size_t done = 0; done < size;) {
        const ssize_t n = pwrite(archiveFd, data + done, size - done, static_cast<off_t>(done));
        if (n <= 0) std::abort();
        done += static_cast<size_t>(n);
    }

    const int code = ArchiveMount(interp, archivePath.c_str(), mountPoint.c_str());
    if (code != TCL_OK && *Tcl_GetStringResult(interp) == '\0') std::abort();  // a failure says why
    Tcl_HashEntry *h = Tcl_FindHashEntry(&MountedArchiveTable, archivePath.c_str());
    if (h) {
        const auto *archive = static_cast<MountedArchive *>(Tcl_GetHashValue(h));
        for (const ArchiveEntry *e = archive->entries; e; e = e->next) {
            if (!IsCleanMemberPath(e->path())) std::abort();
            if (e->depth != static_cast<uint32_t>(CountChar(e->path(), '/'))) std::abort();
            const ArchiveEntry *found = FindArchiveEntry(e->fullPath());
            if (found == nullptr) std::abort();
            const std::string_view below = e->path().substr(mountPoint.size());
            for (const std::string &spelling : {mountPoint + "/." + std::string(below), mountPoint + "/" + std::string(below),
                                                std::string(e->path()) + "/"}) {
                if (FindNormalizedArchiveEntry(spelling.c_str()) != found) std::abort();
            }
        }
        CheckDirectories();
        const std::string_view bytes(reinterpret_cast<const char *>(data), size);
        for (const ArchiveEntry *e = archive->entries; e; e = e->next) ReadMember(bytes, e);
    }
    ArchiveUnmount(archivePath.c_str());
    if (ArchiveEntryTable.size() != 0 || MountedArchiveTable.numEntries != 0) std::abort();
    Tcl_ResetResult(interp);
    return 0;
}
