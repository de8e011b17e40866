// How a run ends from any depth: engine_fail and end_run throw run_exit,
// and only engine_main catches it. It derives from nothing, so handlers for
// std::exception pass it on; engine code must never swallow it with catch
// (...) without rethrowing.
#pragma once
#include "util/exit_codes.h"

struct run_exit {
    engine_code code;
};
