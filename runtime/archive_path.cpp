// Path texts of mounted members: joining, normalising, making absolute.
#include "archive_mount.h"

#include <algorithm>
#include <vector>

std::string JoinAndNormalizePath(std::string_view root, std::string_view tail) {
    if (!tail.empty() && tail.front() == '/') {
        root = "";
        tail.remove_prefix(1);
        if (!tail.empty() && tail.front() == '/') {
            root = "/";
            tail.remove_prefix(1);
        }
    }
    std::string text;
    text.reserve(root.size() + 1 + tail.size());
    text.append(root).append("/").append(tail);

    // Component walk: "." vanishes, ".." drops the component before it and
    // stops at the top, so no result ever holds a ".." or climbs above "/".
    const bool absolute = text.front() == '/';
    std::vector<std::string_view> parts;
    std::string_view rest = text;
    while (!rest.empty()) {
        const std::size_t slash = rest.find('/');
        const std::string_view part = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash + 1);
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            if (!parts.empty()) parts.pop_back();
            continue;
        }
        parts.push_back(part);
    }

    std::string result;
    result.reserve(text.size());
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0 || absolute) result += '/';
        result.append(parts[i]);
    }
    if (result.empty()) return "/";
    // A trailing "/" stays unless it closed a "." or ".." component.
    std::string_view whole = text;
    if (whole.back() == '/') {
        whole.remove_suffix(1);
        while (!whole.empty() && whole.back() == '/') whole.remove_suffix(1);
        const std::size_t slash = whole.rfind('/');
        const std::string_view last = slash == std::string_view::npos ? whole : whole.substr(slash + 1);
        if (last != "." && last != "..") result += '/';
    }
    return result;
}

std::string MemberFullPath(std::string_view mountPoint, std::string_view memberName) {
    // Normalise the name on its own first, below an imaginary root that
    // ".." cannot leave; only then put it under the mount point.
    std::string inner = JoinAndNormalizePath("", memberName);
    while (!inner.empty() && inner.back() == '/') inner.pop_back();
    const std::string_view relative = inner.empty() ? std::string_view{"."} : std::string_view{inner}.substr(1);
    return JoinAndNormalizePath(mountPoint, relative);
}

std::string MountPrefix(std::string_view mountPoint) {
    std::string prefix = JoinAndNormalizePath(mountPoint, "");
    while (!prefix.empty() && prefix.back() == '/') prefix.pop_back();
    return prefix;
}

bool IsPlainMemberName(std::string_view name) {
    for (;;) {
        const std::size_t slash = name.find('/');
        const std::string_view part = name.substr(0, slash);
        if (part.empty() || part == "." || part == "..") return false;
        if (slash == std::string_view::npos) return true;
        name.remove_prefix(slash + 1);
    }
}

std::string MakePathAbsolute(const char *path) {
    if (path[0] == '/') return path;
    Tcl_DString cwd;
    Tcl_DStringInit(&cwd);
    const char *dir = Tcl_GetCwd(nullptr, &cwd);
    std::string result = JoinAndNormalizePath(dir ? dir : "", path);
    Tcl_DStringFree(&cwd);
    return result;
}

int CountChar(std::string_view text, char c) {
    return static_cast<int>(std::count(text.begin(), text.end(), c));
}
