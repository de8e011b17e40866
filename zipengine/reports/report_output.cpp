/*
 * Holds the release strings the build sets and the writers shared by the reports;
 * print_report_line writes one character at a time, collapses each "%%" to "%", and always ends
 * with a newline.
 */
#include "reports/report_output.h"

#include <cstdio>
#include <cstring>

// Set by the build (see CMakeLists.txt).
const char *const release_name = ORVANE_RELEASE_NAME;
const char *const release_version = ORVANE_RELEASE_VERSION;
const char *const release_date = ORVANE_RELEASE_DATE;

void print_report_line(const char *line) {
    for (const char *p = line; *p; ++p) {
        if (p[0] == '%' && p[1] == '%') ++p;
        std::fputc(*p, stdout);
    }
    std::fputc('\n', stdout);
}

void print_notice_line() {
    std::printf("Copyright (c) 2026 the %s developers.  Type '%s -L' to see the licence.\n", release_name,
                "zip");
}
