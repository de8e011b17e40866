/*
 * engine_main ignores its arguments and returns 0 at once.
 */
#include "engine.h"

char result_buffer[25001];

int engine_main(int, char **) { return 0; }
