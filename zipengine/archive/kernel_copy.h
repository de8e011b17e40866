// Copying unchanged old archive data into the new archive inside the
// kernel, so an update moves its unchanged entries as fast as the
// system's own file copy.
#pragma once
#include "archive/archive_input.h"

#include <cstdint>
#include <optional>

// The size of the open input split when old archive data can go from it
// to the output by a kernel copy: both are plain files, and not the same
// one; the output is neither standard output nor being split, no -dg dots
// are drawn, and the kernel has not refused such a copy earlier in the
// run. Nothing otherwise.
std::optional<uint64_t> kernel_copy_source_size(archive_input &input);

// Copies up to length bytes from the input split's position to the output
// archive's position inside the kernel; both streams go on after what was
// copied. The caller counts the bytes (archive_writer::count_copied_bytes).
// Returns the bytes copied, at most what is left of the input split; 0
// when this path does not apply. Bytes not copied (the kernel refused
// these files, or reading or writing failed) are for the caller's buffered
// copy, which meets and reports a failure itself. Ends the run with code
// 14 when the bytes the output's buffer held cannot be written first.
uint64_t copy_archive_data_in_kernel(archive_input &input, uint64_t length);
