#include "frame/run_frame.h"
#include "phases/run_phases.h"

engine_code output_run() { engine_fail(code_comperr, "output run not built yet"); }
