// How a run ends from any depth: engine_fail and end_run throw run_exit,
// and only engine_main catches it. It derives from nothing, so handlers for
// std::exception pass it on; engine code must never swallow it with catch
// (...) without rethrowing.
#pragma once

struct run_exit {
    int code;
};
