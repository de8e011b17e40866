#include "names/stored_name.h"

#include <cstring>

namespace {

// Past a complete "//host/share/" prefix, or nullptr when there is none.
const char *skip_unc_prefix(const char *path) {
    if (path[0] != '/' || path[1] != '/' || path[2] == '/' || path[2] == '\0') return nullptr;
    const char *host_end = std::strchr(path + 2, '/');
    if (!host_end) return nullptr;
    const char *share_end = std::strchr(host_end + 1, '/');
    if (!share_end) return nullptr;
    return share_end + 1;
}

}  // namespace

std::string external_to_internal_name(const char *path, const stored_name_rules &rules) {
    const char *t = skip_unc_prefix(path);
    // An incomplete prefix is treated as plain leading slashes.
    if (!t) t = path;
    // Repeat until neither step applies, so ".//a" cannot come out as the
    // absolute name "/a".
    for (bool changed = true; changed;) {
        changed = false;
        while (*t == '/') {
            ++t;
            changed = true;
        }
        while (t[0] == '.' && t[1] == '/') {
            t += 2;
            changed = true;
        }
    }
    if (!rules.keep_paths) t = after_last_char(t, '/');
    std::string name(t);
    if (rules.dos_names) {
        map_to_8dot3(name);
        // Dropped characters can bare a slash: " /a" maps to "/A".
        name.erase(0, name.find_first_not_of('/'));
    }
    return name;
}

std::string internal_to_external_name(const char *stored_name) { return stored_name; }

const char *after_last_char(const char *text, char c) {
    const char *last = std::strrchr(text, c);
    return last ? last + 1 : text;
}

std::string &map_to_8dot3(std::string &name) {
    // Counter per component: 0 nothing yet, 1-8 base name, 9-12 extension
    // (9 right after the dot), 12 also after a second dot.
    int counter = 0;
    std::size_t out = 0;
    for (char ch : name) {
        if (std::strchr(" \"*:+,;<=>?[]|", ch) && ch != '\0') continue;
        if (ch == '/') {
            name[out++] = ch;
            counter = 0;
        } else if (ch == '.') {
            if (counter == 0) continue;
            if (counter <= 8) {
                name[out++] = ch;
                counter = 9;
            } else {
                counter = 12;
            }
        } else if (counter == 8 || counter > 11) {
            continue;
        } else {
            name[out++] = (ch >= 'a' && ch <= 'z') ? static_cast<char>(ch - 'a' + 'A') : ch;
            ++counter;
        }
    }
    name.resize(out);
    return name;
}
