// Finding a member's own local header at the offset its central directory
// entry gives: the archive may have changed since it was mounted, and the
// offset may then lead to another member's header.
#include "archive_mount.h"
#include "archive_zip64_field.h"
#include "member_reader.h"
#include "zip_records.h"

#include <vector>

namespace zr = zip_records;
namespace lh = zr::local_header;

bool ReadOwnLocalHeader(Tcl_Channel archive, const ArchiveEntry &entry, LocalHeader &header) {
    unsigned char fixed[zr::local_header_size];
    const auto offset = static_cast<Tcl_WideInt>(entry.localHeaderOffset);
    if (offset < 0 || Tcl_Seek(archive, offset, SEEK_SET) != offset ||
        Tcl_Read(archive, reinterpret_cast<char *>(fixed), sizeof fixed) != static_cast<int>(sizeof fixed) ||
        !zr::has_signature(fixed, zr::local_header_sig)) {
        return false;
    }
    const std::size_t nameLength = zr::get16(fixed + lh::name_length);
    const std::size_t extraLength = zr::get16(fixed + lh::extra_length);
    if (nameLength != entry.ArchiveNameLength()) return false;
    std::vector<char> bytes(nameLength + extraLength);
    const int got = bytes.empty() ? 0 : Tcl_Read(archive, bytes.data(), static_cast<int>(bytes.size()));
    if (got < static_cast<int>(nameLength) || !entry.HasArchiveName({bytes.data(), nameLength})) return false;

    header.flags = zr::get16(fixed + lh::flags);
    header.method = zr::get16(fixed + lh::method);
    header.dataStart = offset + static_cast<Tcl_WideInt>(sizeof fixed + nameLength + extraLength);
    // A writer that put the CRC-32 and the sizes into a data descriptor
    // left them 0 here (or says so by flag bit 3): the central directory's
    // values stand. Otherwise they must be the central directory's.
    if ((header.flags & zr::flag_data_descriptor) != 0) return true;
    Zip64Values local;
    local.uncompressedSize = zr::get32(fixed + lh::uncompressed_size);
    local.compressedSize = zr::get32(fixed + lh::compressed_size);
    if (local.HasMarker()) {
        Zip64Apply(reinterpret_cast<const unsigned char *>(bytes.data()) + nameLength,
                   static_cast<std::size_t>(got) - nameLength, local);
    }
    const uint32_t crc = zr::get32(fixed + lh::crc32);
    if (local.uncompressedSize == 0 && local.compressedSize == 0) return crc == 0 || crc == entry.crc;
    return crc == entry.crc && local.compressedSize == entry.compressedSize &&
           local.uncompressedSize == entry.uncompressedSize;
}
