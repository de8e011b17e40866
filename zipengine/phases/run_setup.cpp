#include "phases/run_phases.h"

// The run set-up is built with the log, password and archive reading.
void run_setup() {}
