/*
 * Recognises ZIP record signatures in the archive being read. scan_to_next_signature reads byte by
 * byte and leaves the latest signature in run.reader.signature_bytes. last_signature_is and
 * sig_is_zip64_end_record then compare against that buffer.
 */
#include "archive/signature_scan.h"

#include "frame/run_state.h"
#include "zip_records.h"

#include <cstring>

bool stream_at_signature(archive_input &input, const unsigned char signature[4]) {
    unsigned char bytes[4];
    return input.read_exact(bytes, sizeof bytes) && std::memcmp(bytes, signature, sizeof bytes) == 0;
}

bool scan_to_next_signature(archive_input &input) {
    auto &found = run.reader.signature_bytes;
    // Matched bytes 3 and 4 take any value of 15 or less: "PK" 0x03 0x04 completes, "PK" 0x03 'x'
    // starts over.
    int matched = 0;  // bytes of a candidate seen so far
    for (;;) {
        int c = input.read_byte();
        if (c == EOF)
            return false;
        if (matched >= 2 && c <= 15) {
            found[static_cast<size_t>(matched)] = static_cast<unsigned char>(c);
            if (++matched == 4)
                return true;
            continue;
        }
        if (matched == 1 && c == 'K') {
            found[1] = 'K';
            matched = 2;
            continue;
        }
        // A byte that breaks the pattern may start the next candidate.
        matched = c == 'P' ? 1 : 0;
        // Slot 0 is written every time, but it only counts once a 'P' set matched to 1, so a found
        // signature always begins with 'P'.
        found[0] = 'P';
    }
}

bool last_signature_is(uint32_t signature) {
    // The four stored bytes are decoded the way zip_records reads every 32-bit field.
    return zip_records::get32(run.reader.signature_bytes.data()) == signature;
}

bool sig_is_zip64_end_record() { return last_signature_is(zip_records::zip64_end_sig); }
