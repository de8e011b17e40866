// The output archive being written: the run's archive writer
// (archive/archive_writer.h) with its streams and where it stands. Only the
// archive writer and the record writers change its counts, the writer
// counting every byte it writes or is told a kernel copy put there; every
// other phase reads them or asks the writer to act (the output run opens
// the first output, a given-up copy rewinds it).
#pragma once
#include "archive/archive_writer.h"

using output_state = archive_writer;
