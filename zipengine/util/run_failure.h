// How a lower layer ends a run it cannot go on with. The lower layers know
// nothing of the run frame: they throw run_failure, and engine_main reports
// it through engine_fail, as if the failing code had called it.
#pragma once
#include "util/exit_codes.h"

struct run_failure {
    engine_code code;
    const char *context;  // static text
    int error_number;     // errno at the failure, for the codes that show it
};
