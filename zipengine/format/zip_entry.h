// One archive entry of the run: an entry read from an existing archive or
// made for a new file. Fields keep the record's order; the entry list adds
// the rest of them.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct zip_entry {
    uint16_t local_extra_length = 0;    // size of local_extra
    uint16_t central_extra_length = 0;  // size of central_extra
    std::string disk_name;              // the file on disk behind the entry
    std::vector<unsigned char> local_extra;
    std::vector<unsigned char> central_extra;
};
