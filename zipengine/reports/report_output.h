// What the reports share: the release identification (build settings),
// the notice line and the writer of report lines.
#pragma once

extern const char *const release_name;     // the product word, "orvane"
extern const char *const release_version;
extern const char *const release_date;

// Writes one line to standard output; the line is a format without
// arguments, so "%%" prints one "%".
void print_report_line(const char *line);
// The notice line that opens the short help and the version report.
void print_notice_line();
