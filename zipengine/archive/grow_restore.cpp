#include "archive/grow_restore.h"

// Built with the central directory writers: until then nothing was written
// in place, so there is nothing to put back.
void restore_grown_archive() {}
