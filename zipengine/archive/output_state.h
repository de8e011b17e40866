// The output archive being written: the run's archive writer
// (archive/archive_writer.h) with its streams and where it stands. Only the
// archive writer and the record writers change its counts; every other
// phase reads them or asks the writer to act (the output run opens the
// first output, and each writer of a record or of data adds what it wrote
// to output_offset).
#pragma once
#include "archive/archive_writer.h"

using output_state = archive_writer;
