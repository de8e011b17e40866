// Listing the directories of one archive from its entries in path order.
#include "archive_directory_index.h"

#include "archive_mount.h"

#include <algorithm>
#include <string>

namespace {

// "/" ranks before every other byte; a path never holds a NUL byte.
unsigned Rank(char c) { return c == '/' ? 0 : static_cast<unsigned char>(c); }

// The byte that ranks right after "/": a key that ends with it follows
// every path that has the key's text before it as a whole component.
constexpr char afterSlash = '\x01';

}  // namespace

int ArchiveDirectoryIndex::Compare(std::string_view a, std::string_view b) {
    const auto [at, _] = std::mismatch(a.begin(), a.begin() + static_cast<std::ptrdiff_t>(std::min(a.size(), b.size())),
                                       b.begin());
    const auto i = static_cast<std::size_t>(at - a.begin());
    if (i == a.size() || i == b.size()) return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
    return Rank(a[i]) < Rank(b[i]) ? -1 : 1;
}

void ArchiveDirectoryIndex::Build(const ArchiveEntry *entries) {
    std::size_t count = 0;
    for (const ArchiveEntry *e = entries; e != nullptr; e = e->next) ++count;
    sorted_.assign(count, nullptr);
    // The list holds the entry read last first: filled from the back, the
    // index starts in the central directory's order, which archivers often
    // write sorted already.
    for (const ArchiveEntry *e = entries; e != nullptr; e = e->next) sorted_[--count] = e;
    const auto before = [](const ArchiveEntry *a, const ArchiveEntry *b) { return Compare(a->path(), b->path()) < 0; };
    if (!std::is_sorted(sorted_.begin(), sorted_.end(), before)) std::sort(sorted_.begin(), sorted_.end(), before);
    built_ = true;
}

std::size_t ArchiveDirectoryIndex::LowerBound(std::size_t from, std::string_view key) const {
    const auto at = std::lower_bound(sorted_.begin() + static_cast<std::ptrdiff_t>(from), sorted_.end(), key,
                                     [](const ArchiveEntry *e, std::string_view k) { return Compare(e->path(), k) < 0; });
    return static_cast<std::size_t>(at - sorted_.begin());
}

void ArchiveDirectoryIndex::ForEachChild(std::string_view directory,
                                         FunctionRef<void(std::string_view, const ArchiveEntry *)> visit) const {
    std::string key(directory);
    key += '/';
    const std::size_t below = key.size();
    for (std::size_t i = LowerBound(0, key); i < sorted_.size();) {
        const std::string_view path = sorted_[i]->path();
        if (!path.starts_with(key)) break;
        const std::string_view rest = path.substr(below);
        const std::size_t slash = rest.find('/');
        const std::string_view name = rest.substr(0, slash);
        // The child's own entry, when recorded, orders first among the paths below it.
        visit(name, slash == std::string_view::npos ? sorted_[i] : nullptr);
        // The next child follows everything that lies below this one.
        const std::size_t nameEnd = below + name.size();
        const auto inChild = [&](std::string_view p) {
            return p.size() >= nameEnd && p.compare(0, nameEnd, path, 0, nameEnd) == 0 &&
                   (p.size() == nameEnd || p[nameEnd] == '/');
        };
        ++i;
        if (i < sorted_.size() && inChild(sorted_[i]->path())) {
            key.resize(below);
            key.append(name).push_back(afterSlash);
            i = LowerBound(i, key);
        }
        key.resize(below);
    }
}

bool ArchiveDirectoryIndex::HoldsBelow(std::string_view directory) const {
    std::string key(directory);
    key += '/';
    const std::size_t i = LowerBound(0, key);
    return i < sorted_.size() && sorted_[i]->path().starts_with(key);
}
