/*
 * Completes an archive path with ".zip" unless adjust_sfx is set or the path's last component has
 * a dot.
 */
#include "zip_suffix.h"

#include <cstring>
#include <new>

#include "run_state.h"

std::optional<std::string> add_zip_suffix(const char *path) {
    try {
        std::string name(path);
        const char *slash = std::strrchr(path, '/');
        // Only the last component counts: "x.d/a" becomes "x.d/a.zip".
        const char *last_component = slash ? slash + 1 : path;
        if (!run.settings.adjust_sfx && std::strchr(last_component, '.') == nullptr) name += ".zip";
        return name;
    } catch (const std::bad_alloc &) {
        return std::nullopt;
    }
}
