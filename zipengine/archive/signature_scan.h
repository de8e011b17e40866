// Finding ZIP signatures ("PK" and two bytes of 15 or less) in the archive
// being read.
#pragma once
#include "archive/archive_input.h"

// True when the next 4 bytes read are the signature (they are consumed
// either way).
bool stream_at_signature(archive_input &input, const unsigned char signature[4]);
// Reads on to just after the next signature, which goes into the reader's
// signature_bytes; false at the end of the split or on a read error.
bool scan_to_next_signature(archive_input &input);
// signature_bytes holds the Zip64 end record's signature.
bool sig_is_zip64_end_record();
// signature_bytes holds the signature (as zip_records reads it).
bool last_signature_is(uint32_t signature);
