#include "run_phases.h"

// The option loop is built with the option parser; until then a run takes
// no options and no names.
void parse_options() {}
