/*
 * Appends ".zip" to an archive path whose last component has no dot, unless the rule says never.
 */
#include "names/zip_suffix.h"

#include <cstring>

std::string add_zip_suffix(const char *path, zip_suffix_rule rule) {
    std::string name(path);
    // Only the last component counts: "dir.v2/arc" still becomes "dir.v2/arc.zip".
    const char *slash = std::strrchr(path, '/');
    const char *last_component = slash ? slash + 1 : path;
    if (rule == zip_suffix_rule::add_when_missing && std::strchr(last_component, '.') == nullptr) name += ".zip";
    return name;
}
