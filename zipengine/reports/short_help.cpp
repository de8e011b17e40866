// The short usage of -h (-H, -?, --help).
#include <cstdio>

#include "reports/report_output.h"
#include "reports/reports.h"

namespace {

// Printed with "%s\n", not through print_report_line, so a "%%" here would print as two percent
// signs. The final entry of two blanks prints as a last line of blanks after the list.
const char *const usage_lines[] = {
    "zip [-options] [-b path] [-t mmddyyyy] [-n suffixes] [zipfile list] [-xi list]",
    "  The default action is to add or replace zipfile entries from list, which",
    "  can include the special name - to compress standard input.",
    "  If zipfile and list are omitted, zip compresses stdin to stdout.",
    "  -f   freshen: only changed files  -u   update: only changed or new files",
    "  -d   delete entries in zipfile    -m   move into zipfile (delete OS files)",
    "  -r   recurse into directories     -j   junk (don't record) directory names",
    "  -0   store only                   -l   convert LF to CR LF (-ll CR LF to LF)",
    "  -1   compress faster              -9   compress better",
    "  -q   quiet operation              -v   verbose operation/print version info",
    "  -c   add one-line comments        -z   add zipfile comment",
    "  -@   read names from stdin        -o   make zipfile as old as latest entry",
    "  -x   exclude the following names  -i   include only the following names",
    "  -F   fix zipfile (-FF try harder) -D   do not add directory entries",
    "  -A   adjust orvane wrapper offsets -J   junk orvane wrapper (unwrap)",
    "  -T   test zipfile integrity       -X   eXclude eXtra file attributes",
    "  -y   store symbolic links as the link instead of the referenced file",
    "  -e   encrypt                      -n   don't compress these suffixes",
    "  -h2  show more help",
    "  ",
};

}  // namespace

// The order is the notice line, then a header with the release name, version and date, then the
// usage lines as stored.
void print_short_help() {
    print_notice_line();
    // The three release strings are set by the build, so this header changes with each build's
    // settings and needs no edit here.
    std::printf("%s zip engine %s (%s).  Usage:\n", release_name, release_version, release_date);
    for (const char *line : usage_lines) std::printf("%s\n", line);
    // Flushed before returning, so nothing is left in the buffer when the caller goes on.
    std::fflush(stdout);
}
