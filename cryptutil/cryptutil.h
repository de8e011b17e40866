// The command table of cryptutil.
#pragma once

int cryptutil_main(int argc, char **argv);
