/*
 * Builds the Unix extra fields of a new entry from the file's status. set_extra_field examines the
 * file, replaces both extra blocks with fresh "UT" fields, then appends "ux" through
 * add_unix_ids_extra, whose failure leaves the times in place.
 */
#include "format/extra_fields_unix.h"

#include <new>
#include <string>

#include "util/exit_codes.h"
#include "zip_records.h"

namespace {

void put16(std::vector<unsigned char> &block, std::size_t at, uint16_t v) {
    zip_records::put16(block.data() + at, v);
}
void put32(std::vector<unsigned char> &block, std::size_t at, uint32_t v) {
    zip_records::put32(block.data() + at, v);
}


}  // namespace

engine_code add_unix_ids_extra(zip_entry &entry, const struct stat &status) {
    namespace zr = zip_records;
    constexpr std::size_t field_size = zr::extra_field_header_size + zr::unix_uid_gid_data_size;
    std::vector<unsigned char> field(field_size);
    put16(field, 0, zr::extra_tag::unix_uid_gid);
    put16(field, 2, zr::unix_uid_gid_data_size);
    // Version at 4, UID length at 5 and UID at 6-9, GID length at 10 and GID at 11-14. The casts
    // keep the low 32 bits of each id.
    field[4] = zr::unix_uid_gid_version;
    field[5] = zr::unix_uid_gid_id_size;
    put32(field, 6, static_cast<uint32_t>(status.st_uid));
    field[10] = zr::unix_uid_gid_id_size;
    put32(field, 11, static_cast<uint32_t>(status.st_gid));
    try {
        // Copies are extended and swapped in only after both inserts succeed, so an allocation
        // failure leaves both blocks unchanged.
        std::vector<unsigned char> local = entry.local_extra;
        std::vector<unsigned char> central = entry.central_extra;
        local.insert(local.end(), field.begin(), field.end());
        central.insert(central.end(), field.begin(), field.end());
        entry.local_extra.swap(local);
        entry.central_extra.swap(central);
    } catch (const std::bad_alloc &) {
        // The entry can go on without its ids: it keeps its times.
        return code_mem;
    }
    return code_ok;
}

engine_code set_extra_field(zip_entry &entry, symlinks links) {
    namespace zr = zip_records;
    std::string path = entry.disk_name;
    // A trailing slash would make lstat resolve a symlink to a directory; without it, the link
    // itself is examined.
    if (!path.empty() && path.back() == '/') path.pop_back();
    struct stat status {};
    int rc = links == symlinks::examine ? lstat(path.c_str(), &status)
                                        : stat(path.c_str(), &status);
    // A file that cannot be examined returns before either block changes.
    if (rc != 0) return code_open;

    const auto mtime = static_cast<uint32_t>(status.st_mtime);
    const auto atime = static_cast<uint32_t>(status.st_atime);
    const uint8_t flags = zr::extended_time_has_mtime | zr::extended_time_has_atime;
    std::vector<unsigned char> local(zr::extended_time_local_total);
    put16(local, 0, zr::extra_tag::extended_time);
    put16(local, 2, zr::extended_time_local_total - zr::extra_field_header_size);
    local[4] = flags;
    put32(local, 5, mtime);
    put32(local, 9, atime);

    // The central flag byte still names both times, though only the modification time follows it.
    std::vector<unsigned char> central(zr::extended_time_central_total);
    put16(central, 0, zr::extra_tag::extended_time);
    put16(central, 2, zr::extended_time_central_total - zr::extra_field_header_size);
    central[4] = flags;
    put32(central, 5, mtime);

    // The swaps discard any extra fields the entry held before.
    entry.local_extra.swap(local);
    entry.central_extra.swap(central);
    // Without the ids the entry still has its times.
    (void)add_unix_ids_extra(entry, status);
    return code_ok;
}
