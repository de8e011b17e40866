// The entries of one mounted archive in the order of their paths, "/"
// before every other character. Everything below a directory then lies
// together, and each child of it comes with all that lies below that
// child right behind it: listing a directory steps from one child to the
// next and passes over whatever lies deeper with one search, so that it
// costs what the directory holds, not what the archive holds.
// It is built at its first use, not at the mount, which it would slow.
#pragma once
#include "function_ref.h"

#include <cstddef>
#include <string_view>
#include <vector>

struct ArchiveEntry;

class ArchiveDirectoryIndex {
public:
    // Orders the entries of an archive's list.
    void Build(const ArchiveEntry *entries);
    bool Built() const { return built_; }

    // Calls visit(name, entry) for each child of `directory` (a path in
    // its recorded form without a trailing "/": the empty text for "/"),
    // in path order. `entry` is the first of this archive's entries with
    // the path directory/name, or null when the archive holds that child
    // only through entries below it.
    void ForEachChild(std::string_view directory,
                      FunctionRef<void(std::string_view name, const ArchiveEntry *entry)> visit) const;
    // True when an entry lies below `directory` (same form).
    bool HoldsBelow(std::string_view directory) const;

    std::size_t BytesHeld() const { return sorted_.capacity() * sizeof(const ArchiveEntry *); }

    // Orders a and b as the index does: < 0, 0 or > 0.
    static int Compare(std::string_view a, std::string_view b);

private:
    // The first position from `from` on whose path does not order before `key`.
    std::size_t LowerBound(std::size_t from, std::string_view key) const;

    std::vector<const ArchiveEntry *> sorted_;
    bool built_ = false;
};
