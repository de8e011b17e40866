// The licence report of -L (--license).
#include <cstdio>

#include "reports/report_output.h"
#include "reports/reports.h"

namespace {

// The licence, one printed line per entry; an empty string prints a blank line. Each entry goes
// through print_report_line, which turns "%%" into a single "%". No entry holds a "%", so every
// line prints exactly as written. A line added here that needs a percent sign must write it as
// "%%", or the doubled form will not collapse. The order of the entries is the printed order, and
// the array size follows from the initializer, so lines can be added or removed without changing a
// count anywhere in this file.
const char *const license_lines[] = {
    "Licence of orvane and of its zip engine",
    "",
    "Copyright (c) 2026 the orvane developers.  All rights reserved, except as",
    "granted below.",
    "",
    "This licence covers orvane, the zip engine built into it, and every file",
    "of their sources, documentation and build scripts (\"the software\").  It",
    "does not cover the third-party libraries that orvane is built with, such",
    "as Tcl, Tk and zlib, which keep their own licences.",
    "",
    "Permission is granted to anyone, free of charge, to do the following",
    "with the software, for any purpose, commercial ones included:",
    "",
    "  1. use, run and study it;",
    "  2. copy it and give copies to others, by any means;",
    "  3. change it, and copy and give away the changed versions;",
    "  4. include it, whole or in part, in other works, and sell such works",
    "     or copies of the software itself.",
    "",
    "These permissions hold on the following conditions:",
    "",
    "  1. Every copy of the sources, whole or in part, changed or not, must",
    "     keep the copyright line above, this licence and the disclaimer",
    "     below, unchanged.",
    "",
    "  2. Every copy given in a form other than sources (an executable, a",
    "     library, an installer) must carry the copyright line, this licence",
    "     and the disclaimer in its documentation or in a file that comes",
    "     with it, or show them on request, as \"zip -L\" does.",
    "",
    "  3. A changed version must be marked as changed, in its sources and in",
    "     the reports it prints, so that nobody takes it for the original.",
    "     It must not be given out under the name orvane alone, nor suggest",
    "     that the orvane developers made, checked or endorse it.",
    "",
    "  4. The names of the orvane developers may not be used to promote a",
    "     product made with the software without their written consent.",
    "",
    "Disclaimer:",
    "",
    "The software is provided \"as is\", without warranty of any kind, express",
    "or implied, including but not limited to the warranties of",
    "merchantability, fitness for a particular purpose and non-infringement.",
    "The whole risk as to the quality and performance of the software lies",
    "with you.  Should the software prove faulty, you bear the cost of all",
    "servicing, repair or correction.",
    "",
    "In no event shall the orvane developers or anyone who copies or changes",
    "the software as permitted above be liable for any damages, direct or",
    "indirect, incidental, special or consequential (including the loss of",
    "data, profits or business, and the cost of substitute goods), however",
    "caused and on any theory of liability, arising in any way out of the",
    "use of the software or the inability to use it, even if advised of the",
    "possibility of such damage.",
    "",
    "The traditional ZIP encryption in the software is weak.  It keeps casual",
    "readers out of an archive; it does not protect valuable data, and the",
    "disclaimer above applies to it as to the rest of the software.",
};

}  // namespace

// Writes the entries in order through the shared line writer rather than printf. No argument is
// ever formatted into the text, so a stray "%" cannot be read as a conversion.
void print_license() {
    // Flushing here means the licence is all written out when the call returns.
    for (const char *line : license_lines) print_report_line(line);
    std::fflush(stdout);
}
