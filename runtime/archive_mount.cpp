// Mounting and unmounting archives: the two process-wide tables and the
// reading of an archive's central directory.
#include "archive_mount.h"

#include "archive_file_reader.h"
#include "archive_tree.h"
#include "archive_zip64_field.h"
#include "large_block.h"
#include "zip_records.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

ArchiveEntryIndex &ArchiveEntryTable = *new ArchiveEntryIndex;
Tcl_HashTable MountedArchiveTable;
int ArchiveFsInitialized = 0;

namespace {

namespace zr = zip_records;

// Names this long or longer are not recorded.
constexpr unsigned maxMemberNameLength = 1024;

// Reads the central directory front to back through one buffer, so that a
// mount costs a few large reads rather than a seek and a read per member.
// Nothing is ever handed out beyond the bytes actually read.
class DirectoryReader {
public:
    // Starts at `position` of the archive; false when it cannot.
    bool Start(Tcl_Channel channel, int64_t position) {
        file_ = ArchiveFileReader(channel);
        return position >= 0 && file_.Seek(position);
    }

    // The next n bytes, or null when the data ends first. The pointer is
    // valid until the next call.
    const unsigned char *Take(std::size_t n) {
        if (!Fill(n)) return nullptr;
        const unsigned char *p = buffer_.data() + pos_;
        pos_ += n;
        return p;
    }

    // Passes over n bytes, or over what is left when the data ends first.
    void Skip(std::size_t n) {
        while (n > 0) {
            if (pos_ == end_ && !Fill(1)) return;
            const std::size_t step = std::min(n, end_ - pos_);
            pos_ += step;
            n -= step;
        }
    }

private:
    static constexpr std::size_t chunk = 256 * 1024;

    bool Fill(std::size_t n) {
        if (end_ - pos_ >= n) return true;
        if (atEnd_) return false;
        if (end_ > pos_) std::memmove(buffer_.data(), buffer_.data() + pos_, end_ - pos_);
        end_ -= pos_;
        pos_ = 0;
        if (buffer_.size() < n + chunk) buffer_.resize(n + chunk);
        while (end_ < n) {
            const int64_t got = file_.Read(buffer_.data() + end_, static_cast<int64_t>(buffer_.size() - end_));
            if (got <= 0) {
                atEnd_ = true;
                return false;
            }
            end_ += static_cast<std::size_t>(got);
        }
        return true;
    }

    ArchiveFileReader file_;
    std::vector<unsigned char> buffer_;
    std::size_t pos_ = 0;
    std::size_t end_ = 0;
    bool atEnd_ = false;
};

// Closes the archive channel on every way out of a mount.
class ChannelCloser {
public:
    explicit ChannelCloser(Tcl_Channel channel) : channel_(channel) {}
    ~ChannelCloser() { Tcl_Close(nullptr, channel_); }
    ChannelCloser(const ChannelCloser &) = delete;
    ChannelCloser &operator=(const ChannelCloser &) = delete;

private:
    Tcl_Channel channel_;
};

int Fail(Tcl_Interp *interp, const std::string &message) {
    Tcl_SetObjResult(interp, Tcl_NewStringObj(message.data(), static_cast<int>(message.size())));
    return TCL_ERROR;
}

// The key of an archive in MountedArchiveTable: its path in the form the
// file system looks paths up in, so that every spelling of one file's
// name ("H//x.zip", "H/./x.zip", "H/../h/x.zip") is the same archive.
// Empty for a name that leads nowhere.
std::string ArchiveKey(const char *archiveName) {
    std::string key;
    if (!ResolveLookupPath(archiveName, key)) key.clear();
    return key;
}

// The archive mounted under a key, or null; under a lock.
MountedArchive *FindMountedArchive(const std::string &key) {
    Tcl_HashEntry *h = key.empty() ? nullptr : Tcl_FindHashEntry(&MountedArchiveTable, key.c_str());
    return h ? static_cast<MountedArchive *>(Tcl_GetHashValue(h)) : nullptr;
}

void ReleaseArchive(MountedArchive *archive) {
    if (archive->holds.fetch_sub(1, std::memory_order_acq_rel) == 1) delete archive;
}

// Where the central directory lies and how many headers it holds.
struct DirectoryExtent {
    uint64_t entryCount = 0;
    Tcl_WideInt start = -1;  // negative: not within the file
    uint64_t size = 0;
    uint32_t thisSplit = 0;  // the number of the split that holds the directory's end
};

// The directory ends where the record after it begins: the end record, or
// the Zip64 end record that an archive with values too large for the end
// record (more than 65535 members, ...) carries before its locator and the
// end record; the Zip64 record then gives the count and the size.
// The stored directory offsets are not used, so data in front of the
// archive does not matter.
DirectoryExtent LocateDirectory(Tcl_Channel channel, Tcl_WideInt endPosition, const unsigned char *endRecord) {
    DirectoryExtent extent;
    extent.entryCount = zr::get16(endRecord + zr::end_record::entries_this_split);
    extent.thisSplit = zr::get16(endRecord + zr::end_record::this_split);
    uint64_t size = zr::get32(endRecord + zr::end_record::directory_size);
    Tcl_WideInt directoryEnd = endPosition;

    const Tcl_WideInt zip64End = endPosition - static_cast<Tcl_WideInt>(zr::zip64_locator_size + zr::zip64_end_size);
    unsigned char zip64[zr::zip64_end_size + zr::zip64_locator_size];
    if (zip64End >= 0 && Tcl_Seek(channel, zip64End, SEEK_SET) == zip64End &&
        Tcl_Read(channel, reinterpret_cast<char *>(zip64), sizeof zip64) == static_cast<int>(sizeof zip64) &&
        zr::has_signature(zip64, zr::zip64_end_sig) &&
        zr::get64(zip64 + zr::zip64_end::record_size) == zr::zip64_end_rest_size &&
        zr::has_signature(zip64 + zr::zip64_end_size, zr::zip64_locator_sig)) {
        extent.entryCount = zr::get64(zip64 + zr::zip64_end::entries_this_split);
        extent.thisSplit = zr::get32(zip64 + zr::zip64_end::this_split);
        size = zr::get64(zip64 + zr::zip64_end::directory_size);
        directoryEnd = zip64End;
    }
    if (size <= static_cast<uint64_t>(directoryEnd)) {
        extent.start = directoryEnd - static_cast<Tcl_WideInt>(size);
        extent.size = size;
    }
    return extent;
}

// Puts the entry, its full path and, when the path does not end with it,
// the member's name as the archive holds it (`archiveName`, for telling
// its local header later) into the archive's arena, in one piece. The path
// of a plain name is the mount prefix, "/" and the name; any other name is
// normalised first.
ArchiveEntry *NewEntry(MountedArchive *archive, std::string_view prefix, int prefixDepth, std::string_view name,
                       const MemberNameScan &scan, std::string_view archiveName, bool keepArchiveName) {
    const bool plain = scan.plain;
    const std::string normalised = plain ? std::string() : MemberFullPath(archive->mountPoint, name);
    const std::size_t length = plain ? prefix.size() + 1 + name.size() : normalised.size();
    const std::size_t kept = keepArchiveName ? sizeof(uint16_t) + archiveName.size() : 0;
    void *memory = archive->arena.Allocate(sizeof(ArchiveEntry) + length + 1 + kept);
    if (memory == nullptr) return nullptr;
    auto *entry = new (memory) ArchiveEntry;
    char *text = static_cast<char *>(memory) + sizeof(ArchiveEntry);
    if (plain) {
        std::memcpy(text, prefix.data(), prefix.size());
        text[prefix.size()] = '/';
        std::memcpy(text + prefix.size() + 1, name.data(), name.size());
        entry->depth = static_cast<uint32_t>(prefixDepth + 1 + scan.slashes);
    } else {
        std::memcpy(text, normalised.data(), normalised.size());
        entry->depth = static_cast<uint32_t>(CountChar(normalised, '/'));
    }
    text[length] = '\0';
    if (keepArchiveName) {
        const auto nameLength = static_cast<uint16_t>(archiveName.size());
        std::memcpy(text + length + 1, &nameLength, sizeof nameLength);
        std::memcpy(text + length + 1 + sizeof nameLength, archiveName.data(), archiveName.size());
    }
    entry->fullPathLength = static_cast<uint32_t>(length);
    entry->archiveNameStored = keepArchiveName;
    entry->archive = archive;
    return entry;
}

// The entries read from the central directory, in its order, with the
// hashes of their paths, waiting to be recorded in the path table. In a
// large block: the list of a mount of many members would otherwise cost a
// page fault for every few hundred of them.
class PendingEntries {
public:
    struct Pending {
        ArchiveEntry *entry;
        uint64_t hash;
    };

    // False when memory ran out; the entry is then not kept.
    bool Add(ArchiveEntry *entry, uint64_t hash) {
        if (size_ * sizeof(Pending) == block_.size() && !Grow(std::max<std::size_t>(size_ * 2, 1024))) return false;
        static_cast<Pending *>(block_.data())[size_++] = {entry, hash};
        return true;
    }
    // Room for `count` entries in all.
    bool Grow(std::size_t count) {
        LargeBlock grown(count * sizeof(Pending));
        if (grown.data() == nullptr) return false;
        if (size_ > 0) std::memcpy(grown.data(), block_.data(), size_ * sizeof(Pending));
        block_ = std::move(grown);
        return true;
    }
    std::size_t size() const { return size_; }
    const Pending &operator[](std::size_t i) const { return static_cast<const Pending *>(block_.data())[i]; }

private:
    LargeBlock block_;
    std::size_t size_ = 0;
};

// What reading a central directory gave: its entries, and why the reading
// stopped short (null when it did not).
struct ReadDirectory {
    PendingEntries entries;
    const char *failure = nullptr;
};

// Reads the central directory into the archive's own entries, which no
// other thread sees yet: the path table is left to RecordEntries.
ReadDirectory ReadCentralDirectory(Tcl_Channel channel, Tcl_WideInt endPosition, const unsigned char *endRecord,
                                   MountedArchive *archive) {
    const DirectoryExtent extent = LocateDirectory(channel, endPosition, endRecord);
    DirectoryReader reader;
    const bool directoryReachable = reader.Start(channel, extent.start);

    const std::string &prefix = archive->prefix;
    const int prefixDepth = CountChar(prefix, '/');
    // Room for as many entries as the directory's bytes can describe, and
    // for their paths, which are at most the names' bytes and the prefix.
    const uint64_t headerRoom = extent.size / zr::central_header_size;
    const std::size_t possibleEntries = static_cast<std::size_t>(std::min(extent.entryCount, headerRoom));
    archive->arena.Expect(possibleEntries * (sizeof(ArchiveEntry) + prefix.size() + 2 + 7) +
                          static_cast<std::size_t>(extent.size - possibleEntries * zr::central_header_size));
    ReadDirectory read;
    if (possibleEntries > 0 && !read.entries.Grow(possibleEntries)) {
        read.failure = "not enough memory";
        return read;
    }
    DosStampConverter clock;

    std::string tclForm;  // a name in Tcl's form, when it differs
    for (uint64_t i = 0; i < extent.entryCount; ++i) {
        const unsigned char *header = directoryReachable ? reader.Take(zr::central_header_size) : nullptr;
        if (!header || !zr::has_signature(header, zr::central_header_sig)) {
            read.failure = "ill-formed central directory entry";
            break;
        }
        namespace ch = zr::central_header;
        const unsigned dosTime = zr::get16(header + ch::dos_time);
        const unsigned dosDate = zr::get16(header + ch::dos_date);
        Zip64Values values;
        values.compressedSize = zr::get32(header + ch::compressed_size);
        values.uncompressedSize = zr::get32(header + ch::uncompressed_size);
        values.localHeaderOffset = zr::get32(header + ch::local_header_offset);
        values.diskNumber = zr::get16(header + ch::disk_number_start);
        const uint32_t crc = zr::get32(header + ch::crc32);
        const unsigned nameLength = zr::get16(header + ch::name_length);
        const unsigned extraLength = zr::get16(header + ch::extra_length);
        const unsigned commentLength = zr::get16(header + ch::comment_length);

        if (nameLength >= maxMemberNameLength) {
            reader.Skip(std::size_t{nameLength} + extraLength + commentLength);
            continue;
        }
        // The extra block is read only when a Zip64 field must stand in it;
        // one that runs past the directory leaves the values as they are.
        const unsigned char *raw = nullptr;
        bool extraRead = false;
        if (values.HasMarker() && extraLength > 0) {
            raw = reader.Take(std::size_t{nameLength} + extraLength);
            extraRead = raw != nullptr;
        }
        if (!extraRead && nameLength > 0 && (raw = reader.Take(nameLength)) == nullptr) {
            read.failure = "ill-formed central directory entry";
            break;
        }
        if (extraRead) Zip64Apply(raw + nameLength, extraLength, values);
        const std::string_view archiveName(reinterpret_cast<const char *>(raw), raw ? nameLength : 0);
        std::string_view name = archiveName.substr(0, raw ? strnlen(archiveName.data(), nameLength) : 0);
        bool isDirectory = false;
        if (!name.empty() && name.back() == '/') {
            name.remove_suffix(1);
            isDirectory = true;
        }
        while (!name.empty() && name.front() == '/') name.remove_prefix(1);
        const std::size_t rest = (extraRead ? 0 : std::size_t{extraLength}) + commentLength;

        const MemberNameScan scan = ScanMemberName(name);
        if (!scan.plain && IsSkippedMemberName(name)) {
            reader.Skip(rest);
            continue;
        }
        if (scan.beyondBmp) tclForm = TclFormOfName(name);
        // The path ends with the archive's own name unless the name was
        // cut, normalised or converted on its way into the path.
        const bool pathEndsWithName = scan.plain && !scan.beyondBmp && name.data() == archiveName.data() &&
                                      name.size() + (isDirectory ? 1 : 0) == archiveName.size();
        ArchiveEntry *entry = NewEntry(archive, prefix, prefixDepth, scan.beyondBmp ? tclForm : name, scan,
                                       archiveName, !pathEndsWithName);
        if (entry == nullptr) {
            read.failure = "not enough memory";
            break;
        }
        entry->isDirectory = isDirectory;
        entry->localHeaderOffset = values.localHeaderOffset;
        entry->uncompressedSize = values.uncompressedSize;
        entry->compressedSize = values.compressedSize;
        entry->crc = crc;
        entry->onOtherSplit = values.diskNumber != extent.thisSplit;
        entry->modTime = clock.Convert(dosDate, dosTime);
        entry->next = archive->entries;
        archive->entries = entry;
        if (!read.entries.Add(entry, ArchiveEntryIndex::Hash(entry->path()))) {
            read.failure = "not enough memory";
            break;
        }

        reader.Skip(rest);
    }
    return read;
}

// Records the entries in the path table, in the directory's order, under
// the write lock; the reason when memory ran out before all were.
const char *RecordEntries(const PendingEntries &entries) {
    if (!ArchiveEntryTable.Reserve(entries.size())) return "not enough memory";
    // Each slot, and each entry, is asked for a few entries before it is
    // filled, so that it has arrived in the cache by then.
    constexpr std::size_t lookahead = 16;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (i + lookahead < entries.size()) {
            ArchiveEntryTable.Prefetch(entries[i + lookahead].hash);
            __builtin_prefetch(entries[i + lookahead].entry, 1);
        }
        if (!ArchiveEntryTable.Record(entries[i].entry, entries[i].hash)) return "not enough memory";
    }
    return nullptr;
}

// Makes the archive and its entries every thread's: true, with `failure`
// set when memory ran out before every entry was recorded (unless it was
// set already). False, with `mountedAt` its mount point, when another
// thread mounted the same archive meanwhile: the archive stays the caller's.
bool Publish(std::unique_ptr<MountedArchive> &archive, const std::string &key,
             const PendingEntries &entries, const char *&failure, std::string &mountedAt) {
    const MountTablesWriteLock lock;
    if (const MountedArchive *other = FindMountedArchive(key)) {
        mountedAt = other->mountPoint;
        return false;
    }
    MountedArchive *mounted = archive.release();
    int isNew = 0;
    Tcl_SetHashValue(Tcl_CreateHashEntry(&MountedArchiveTable, key.c_str(), &isNew), mounted);
    NoteResolvedMountPoint(*mounted);
    const char *recordFailure = RecordEntries(entries);
    if (failure == nullptr) failure = recordFailure;
    return true;
}

}  // namespace

int ArchiveMount(Tcl_Interp *interp, const char *archiveName, const char *mountPoint) {
    if (!ArchiveFsInitialized) {
        Tcl_ResetResult(interp);
        return TCL_ERROR;
    }
    if (!archiveName) {
        Tcl_ResetResult(interp);
        const MountTablesReadLock lock;
        Tcl_HashSearch search;
        for (Tcl_HashEntry *h = Tcl_FirstHashEntry(&MountedArchiveTable, &search); h;
             h = Tcl_NextHashEntry(&search)) {
            const auto *archive = static_cast<MountedArchive *>(Tcl_GetHashValue(h));
            Tcl_AppendResult(interp, archive->mountPoint.c_str(), " ", archive->archivePath.c_str(), " ",
                             static_cast<char *>(nullptr));
        }
        return TCL_OK;
    }
    if (!mountPoint) {
        const std::string key = ArchiveKey(archiveName);
        Tcl_ResetResult(interp);
        const MountTablesReadLock lock;
        if (const MountedArchive *archive = FindMountedArchive(key)) {
            Tcl_AppendResult(interp, archive->mountPoint.c_str(), static_cast<char *>(nullptr));
        }
        return TCL_OK;
    }

    Tcl_Channel channel = Tcl_OpenFileChannel(interp, archiveName, "r", 0);
    if (!channel) return TCL_ERROR;
    ChannelCloser closer(channel);
    if (Tcl_SetChannelOption(interp, channel, "-translation", "binary") != TCL_OK ||
        Tcl_SetChannelOption(interp, channel, "-encoding", "binary") != TCL_OK) {
        return TCL_ERROR;
    }

    // The end record must be the file's last bytes: an archive comment is
    // not looked for.
    unsigned char endRecord[zr::end_record_size];
    const Tcl_WideInt endPosition = Tcl_Seek(channel, -static_cast<Tcl_WideInt>(zr::end_record_size), SEEK_END);
    if (endPosition < 0 ||
        Tcl_Read(channel, reinterpret_cast<char *>(endRecord), zr::end_record_size) !=
            static_cast<int>(zr::end_record_size) ||
        !zr::has_signature(endRecord, zr::end_record_sig)) {
        return Fail(interp, "not a ZIP archive");
    }

    std::string archivePath = MakePathAbsolute(archiveName);
    // A name that opened its file leads to it; should the lookup still find
    // no way, the name's plain normal form serves.
    std::string key = ArchiveKey(archiveName);
    if (key.empty()) key = LookupPath(archiveName);
    {
        const MountTablesReadLock lock;
        const MountedArchive *other = FindMountedArchive(key);
        if (other != nullptr) return Fail(interp, "already mounted at " + other->mountPoint);
    }
    auto archive = std::make_unique<MountedArchive>();
    archive->archivePath = archivePath;
    archive->identity = ReadArchiveIdentity(channel, archivePath);
    std::memcpy(archive->endRecord, endRecord, sizeof endRecord);
    // Lookups make paths absolute: so must the mount point be, or its
    // members could never be found.
    const bool absolute = mountPoint[0] == '\0' || mountPoint[0] == '/';
    archive->mountPoint = absolute ? std::string(mountPoint) : MakePathAbsolute(mountPoint);
    archive->prefix = MountPrefix(archive->mountPoint);
    ResolveMountPoint(*archive);

    // Read without a lock: the archive is no other thread's yet. Only the
    // recording holds the other threads off.
    const ReadDirectory read = ReadCentralDirectory(channel, endPosition, endRecord, archive.get());
    const char *failure = read.failure;
    std::string mountedAt;
    if (!Publish(archive, key, read.entries, failure, mountedAt)) return Fail(interp, "already mounted at " + mountedAt);
    // Tcl remembers which file system a path object belongs to until it is
    // told that the recorded paths changed.
    Tcl_FSMountsChanged(&ArchiveFilesystem);
    if (failure != nullptr) return Fail(interp, failure);
    Tcl_ResetResult(interp);
    return TCL_OK;
}

void ArchiveUnmount(const char *archiveName) {
    if (!ArchiveFsInitialized) return;
    const std::string key = ArchiveKey(archiveName);
    MountedArchive *archive = nullptr;
    {
        const MountTablesWriteLock lock;
        Tcl_HashEntry *h = key.empty() ? nullptr : Tcl_FindHashEntry(&MountedArchiveTable, key.c_str());
        if (!h) return;
        archive = static_cast<MountedArchive *>(Tcl_GetHashValue(h));
        Tcl_DeleteHashEntry(h);
        for (ArchiveEntry *entry = archive->entries; entry; entry = entry->next) ArchiveEntryTable.Forget(entry);
        ArchiveEntryTable.Compact();
        ForgetResolvedMountPoint(*archive);
    }
    // The entries go with the archive's arena, once no open reads them.
    ReleaseArchive(archive);
    Tcl_FSMountsChanged(&ArchiveFilesystem);
}

ArchiveHold::ArchiveHold(MountedArchive *archive) : archive_(archive) {
    archive_->holds.fetch_add(1, std::memory_order_relaxed);
}

ArchiveHold::~ArchiveHold() { ReleaseArchive(archive_); }

// A name not stored is the path's tail: the path is the mount prefix, "/"
// and the name, less a directory's "/".
std::size_t ArchiveEntry::ArchiveNameLength() const {
    if (!archiveNameStored) return fullPathLength - (archive->prefix.size() + 1) + (isDirectory ? 1 : 0);
    uint16_t length;
    std::memcpy(&length, fullPath() + fullPathLength + 1, sizeof length);
    return length;
}

bool ArchiveEntry::HasArchiveName(std::string_view name) const {
    if (name.size() != ArchiveNameLength()) return false;
    if (archiveNameStored) return name == std::string_view(fullPath() + fullPathLength + 1 + sizeof(uint16_t), name.size());
    const std::string_view tail = path().substr(archive->prefix.size() + 1);
    return name.starts_with(tail) && (!isDirectory || name.back() == '/');
}

namespace {

// The entry of an absolute path, also when the path is spelt with the
// link-resolved form of its mount point.
ArchiveEntry *FindEitherSpelling(std::string_view path) {
    if (ArchiveEntry *entry = ArchiveEntryTable.Find(path)) return entry;
    std::string recorded;
    return ToRecordedSpelling(path, recorded) ? ArchiveEntryTable.Find(recorded) : nullptr;
}

}  // namespace

ArchiveEntry *FindArchiveEntry(const char *path) {
    if (!ArchiveFsInitialized) return nullptr;
    const std::string absolute = MakePathAbsolute(path);
    const MountTablesReadLock lock;
    return FindEitherSpelling(absolute);
}

ArchiveEntry *FindNormalizedArchiveEntry(const char *path) {
    // The empty path is no path, not the current directory.
    if (!ArchiveFsInitialized || path[0] == '\0') return nullptr;
    // Most paths Tcl asks about are already in their recorded form.
    if (path[0] == '/' && IsPlainMemberName(path + 1)) {
        const MountTablesReadLock lock;
        return FindEitherSpelling(path);
    }
    std::string resolved;
    if (!ResolveLookupPath(path, resolved)) return nullptr;
    const MountTablesReadLock lock;
    return ArchiveEntryTable.Find(resolved);
}
