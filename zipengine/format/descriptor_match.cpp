#include "format/descriptor_match.h"

#include "zip_records.h"

#include <array>
#include <tuple>

namespace zr = zip_records;

namespace {

constexpr size_t signature_size = 4;
constexpr uint64_t encryption_header_size = 12;
// "PK\6\8": the archive extra data record, which may stand before the
// central directory.
constexpr uint32_t archive_extra_data_sig = 0x08064b50;

// One way to read the bytes of a place as a descriptor.
struct descriptor_form {
    bool signature;
    bool wide;  // 8-byte sizes
    size_t length() const { return (signature ? signature_size : 0) + 4 + (wide ? 16 : 8); }
};
constexpr std::array<descriptor_form, 2> signed_forms{{{true, false}, {true, true}}};
constexpr std::array<descriptor_form, 2> bare_forms{{{false, false}, {false, true}}};

// What a descriptor is followed by in a sound archive.
bool record_follows(const unsigned char *p) {
    const uint32_t signature = zr::get32(p);
    return signature == zr::local_header_sig || signature == zr::central_header_sig ||
           signature == zr::end_record_sig || signature == zr::zip64_end_sig || signature == archive_extra_data_sig;
}

enum class agreement { contradicts, unknown, confirms };

struct reading {
    found_descriptor values;
    bool followed = false;
    agreement agrees = agreement::unknown;
    bool expected_width = false;

    auto rank() const {
        return std::make_tuple(agrees != agreement::contradicts, followed, agrees == agreement::confirms,
                               expected_width);
    }
};

class place_judgement {
public:
    place_judgement(std::span<const unsigned char> window, bool reaches_end, uint64_t data_bytes,
                    const descriptor_expectation &expected, const std::function<uint32_t()> &data_crc)
        : window_(window), reaches_end_(reaches_end), data_bytes_(data_bytes), expected_(expected),
          data_crc_(data_crc) {}

    // The form's values, when its compressed size is the count of data bytes.
    std::optional<reading> read(descriptor_form form) {
        const size_t length = form.length();
        if (window_.size() < length)
            return std::nullopt;
        const unsigned char *at = window_.data();
        if (form.signature) {
            if (!zr::has_signature(at, zr::data_descriptor_sig))
                return std::nullopt;
            at += signature_size;
        }
        reading found;
        found.values.length = length;
        found.values.crc = zr::get32(at);
        found.values.compressed = form.wide ? zr::get64(at + 4) : zr::get32(at + 4);
        found.values.uncompressed = form.wide ? zr::get64(at + 12) : zr::get32(at + 8);
        if (found.values.compressed != data_bytes_)
            return std::nullopt;
        found.followed = window_.size() >= length + signature_size ? record_follows(window_.data() + length)
                                                                  : reaches_end_ && window_.size() == length;
        found.agrees = agreement_of(found.values);
        found.expected_width = form.wide == expected_.zip64;
        return found;
    }

private:
    // Only the sizes and CRC of stored data can be held against the data.
    agreement agreement_of(const found_descriptor &values) {
        if (!expected_.stored)
            return agreement::unknown;
        if (expected_.encrypted)
            return values.uncompressed + encryption_header_size == values.compressed ? agreement::unknown
                                                                                      : agreement::contradicts;
        if (values.uncompressed != values.compressed)
            return agreement::contradicts;
        if (!crc_)
            crc_ = data_crc_();
        return values.crc == *crc_ ? agreement::confirms : agreement::contradicts;
    }

    std::span<const unsigned char> window_;
    bool reaches_end_;
    uint64_t data_bytes_;
    const descriptor_expectation &expected_;
    const std::function<uint32_t()> &data_crc_;
    std::optional<uint32_t> crc_;
};

}  // namespace

bool may_hold_descriptor(const unsigned char *at, size_t available, uint64_t data_bytes) {
    const uint32_t size = static_cast<uint32_t>(data_bytes);
    if (available >= 12 && zr::has_signature(at, zr::data_descriptor_sig) && zr::get32(at + 8) == size)
        return true;
    return available >= 8 && zr::get32(at + 4) == size;
}

std::optional<found_descriptor> judge_descriptor_place(std::span<const unsigned char> window, bool reaches_end,
                                                       uint64_t data_bytes, const descriptor_expectation &expected,
                                                       const std::function<uint32_t()> &data_crc) {
    place_judgement judgement(window, reaches_end, data_bytes, expected, data_crc);
    std::optional<reading> best;
    auto consider = [&](const std::optional<reading> &candidate) {
        if (candidate && (!best || candidate->rank() > best->rank()))
            best = candidate;
    };
    // Behind a signature the compressed size alone decides, as it always
    // has; the other values only choose the width.
    for (descriptor_form form : signed_forms)
        consider(judgement.read(form));
    if (best)
        return best->values;
    // Without one, data bytes that merely look like a descriptor must not
    // end the entry: a record has to follow, and the values may not
    // contradict the data.
    for (descriptor_form form : bare_forms) {
        std::optional<reading> candidate = judgement.read(form);
        if (candidate && candidate->followed && candidate->agrees != agreement::contradicts)
            consider(candidate);
    }
    if (best)
        return best->values;
    return std::nullopt;
}
