// The reports the engine prints instead of working: short usage, extended
// help, licence and version. They go to the process's standard output,
// flushed, never to the run's captured messages.
#pragma once

// -h, -H, -?, --help: the notice line and 21 lines of usage.
void print_short_help();
// -h2, -hh, -HH, --more-help: 350 lines of help, section by section.
void print_extended_help();
// -L, --license: 58 lines of licence text.
void print_license();
// -v alone, --version: banner, build, zlib, encryption and environment.
void print_version_report();
// The "Compiled with ..." line of the version report.
void print_port_version_line();
