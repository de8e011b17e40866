// Member names in the form Tcl 8.6 holds its strings in: characters beyond
// U+FFFF become what Tcl's own UTF-8 decoder makes of them (a surrogate
// pair), so that recorded paths compare equal to the names scripts use.
#include "archive_mount.h"

namespace {

// The length of the well-formed 4-byte UTF-8 sequence at `at`, or 0.
std::size_t BeyondBmpSequence(std::string_view name, std::size_t at) {
    if (name.size() - at < 4) return 0;
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(name[at + i]); };
    const unsigned lead = byte(0);
    if (lead < 0xF0 || lead > 0xF4) return 0;
    const unsigned second = byte(1);
    const unsigned low = lead == 0xF0 ? 0x90 : 0x80;   // no overlong forms
    const unsigned high = lead == 0xF4 ? 0x8F : 0xBF;  // nothing beyond U+10FFFF
    if (second < low || second > high) return 0;
    for (std::size_t i = 2; i < 4; ++i) {
        if ((byte(i) & 0xC0) != 0x80) return 0;
    }
    return 4;
}

}  // namespace

bool HasCharactersBeyondBmp(std::string_view name) {
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (BeyondBmpSequence(name, i) != 0) return true;
    }
    return false;
}

std::string TclFormOfName(std::string_view name) {
    // Only these sequences are converted: any other byte stays as it is, so
    // names that never held such a character keep the paths they always had.
    static Tcl_Encoding utf8 = Tcl_GetEncoding(nullptr, "utf-8");
    std::string form;
    form.reserve(name.size() + 8);
    for (std::size_t i = 0; i < name.size();) {
        const std::size_t length = BeyondBmpSequence(name, i);
        if (length == 0) {
            form += name[i++];
            continue;
        }
        Tcl_DString converted;
        Tcl_ExternalToUtfDString(utf8, name.data() + i, static_cast<int>(length), &converted);
        form.append(Tcl_DStringValue(&converted), static_cast<std::size_t>(Tcl_DStringLength(&converted)));
        Tcl_DStringFree(&converted);
        i += length;
    }
    return form;
}
