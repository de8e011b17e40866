// Copying unchanged old archive data into the new archive inside the
// kernel, so an update moves its unchanged entries as fast as the
// system's own file copy.
#pragma once
#include "archive/archive_input.h"

#include <cstdint>

// Copies up to length bytes from the input split's position to the output
// archive's position when both are plain files and the output is not being
// split (nor drawing -dg dots), and moves both positions and the writer's
// counts on. Returns the bytes copied, at most what is left of the input
// split; 0 when this path does not apply, and the caller copies through
// its buffer (so also for a failure, which the buffered copy then meets
// and reports).
uint64_t copy_archive_data_in_kernel(archive_input &input, uint64_t length);
