#include "frame/run_frame.h"
#include "phases/run_phases.h"

void run_setup() { engine_fail(code_comperr, "run set-up not built yet"); }
