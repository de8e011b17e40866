#include "phases/run_phases.h"

// The update run is built with the name selection.
void update_run() {}
