/*
 * Hands the command line to cryptutil_main and returns its exit status.
 */
#include "cryptutil.h"

int main(int argc, char **argv) { return cryptutil_main(argc, argv); }
