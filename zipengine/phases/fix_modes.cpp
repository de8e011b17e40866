#include "phases/fix_modes.h"

#include "frame/run_frame.h"
#include "frame/run_state.h"

void announce_fix_mode() {
    if (!run.settings.messages_on)
        return;
    switch (run.settings.fix_mode) {
    case archive_fix::fix:
        emit_message_line("Fix archive (-F) - assume mostly intact archive", "");
        break;
    case archive_fix::fix_harder:
        emit_message_line("Fix archive (-FF) - salvage what can", "");
        break;
    case archive_fix::none:
        break;
    }
}

// The -FF run lands with the archive writer, the reader and the output run.
void salvage_archive() { engine_fail(code_comperr, "the -FF salvage run is not built yet"); }

engine_code salvage_scan_archive() { engine_fail(code_comperr, "the -FF salvage scan is not built yet"); }
