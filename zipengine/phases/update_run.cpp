#include "frame/run_frame.h"
#include "phases/run_phases.h"

void update_run() { engine_fail(code_comperr, "update run not built yet"); }
