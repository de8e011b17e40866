// Path texts of mounted members: joining, normalising, making absolute.
#include "archive_mount.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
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

bool IsSkippedMemberName(std::string_view name) {
    while (!name.empty() && name.back() == '/') name.remove_suffix(1);
    const std::size_t slash = name.rfind('/');
    const std::string_view last = slash == std::string_view::npos ? name : name.substr(slash + 1);
    return last.empty() || last == "." || last == "..";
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

std::string LookupPath(const char *path) {
    std::string result = path[0] == '/' ? JoinAndNormalizePath("", path) : MakePathAbsolute(path);
    while (result.size() > 1 && result.back() == '/') result.pop_back();
    return result;
}

namespace {

constexpr uint64_t everyByte = 0x0101010101010101u;
constexpr uint64_t low7Bits = 0x7F7F7F7F7F7F7F7Fu;

// Words hold eight bytes of a text, little-endian: the byte after byte k
// is byte k + 1, eight bits higher.

// The top bit of each byte of the word that equals the pattern's byte
// (exact: no carry runs from one byte into the next).
uint64_t EqualBytes(uint64_t word, uint64_t pattern) {
    const uint64_t x = word ^ pattern;
    return ~(((x & low7Bits) + low7Bits) | x | low7Bits);
}

// The number of top bits set in a mask of EqualBytes.
int CountBytes(uint64_t mask) { return static_cast<int>(((mask >> 7) * everyByte) >> 56); }

}  // namespace

int CountChar(std::string_view text, char c) {
    const uint64_t pattern = everyByte * static_cast<unsigned char>(c);
    int count = 0;
    std::size_t i = 0;
    for (; text.size() - i >= 8; i += 8) {
        uint64_t word;
        std::memcpy(&word, text.data() + i, 8);
        count += CountBytes(EqualBytes(word, pattern));
    }
    return count + static_cast<int>(std::count(text.begin() + static_cast<std::ptrdiff_t>(i), text.end(), c));
}

MemberNameScan ScanMemberName(std::string_view name) {
    // Eight bytes at a time. A name is plain unless a component begins with
    // "/" (an empty one) or "." (maybe "." or "..") or the name ends with
    // "/"; only then is it looked at closely, and only a name with bytes
    // beyond ASCII can hold a character beyond U+FFFF.
    MemberNameScan scan;
    uint64_t componentStart = 0x80;  // the first byte begins a component
    uint64_t allBytes = 0;
    bool suspect = name.empty() || name.back() == '/';
    const auto step = [&](uint64_t word) {
        const uint64_t slashes = EqualBytes(word, everyByte * '/');
        const uint64_t starts = (slashes << 8) | componentStart;
        componentStart = slashes >> 56;
        if ((starts & (slashes | EqualBytes(word, everyByte * '.'))) != 0) suspect = true;
        scan.slashes += CountBytes(slashes);
        allBytes |= word;
    };
    const std::size_t size = name.size();
    std::size_t i = 0;
    for (; size - i >= 8; i += 8) {
        uint64_t word;
        std::memcpy(&word, name.data() + i, 8);
        step(word);
    }
    if (i < size) {
        // The last bytes, zeros after them: from the eight that end the
        // name when there are so many, else one by one.
        uint64_t word = 0;
        if (size >= 8) {
            std::memcpy(&word, name.data() + size - 8, 8);
            word >>= 8 * (8 - (size - i));
        } else {
            for (std::size_t k = 0; k < size; ++k) word |= uint64_t{static_cast<unsigned char>(name[k])} << (8 * k);
        }
        step(word);
    }
    scan.plain = !suspect || IsPlainMemberName(name);
    scan.beyondBmp = (allBytes & (everyByte << 7)) != 0 && HasCharactersBeyondBmp(name);
    return scan;
}
