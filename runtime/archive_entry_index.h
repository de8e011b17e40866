// The table from full paths to the newest entry recorded with that path.
// It keeps no copy of the paths: a slot holds the path's hash and the
// entry, whose path lives in its archive's arena.
#pragma once
#include "large_block.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

struct ArchiveEntry;

class ArchiveEntryIndex {
public:
    ArchiveEntryIndex() = default;
    ArchiveEntryIndex(const ArchiveEntryIndex &) = delete;
    ArchiveEntryIndex &operator=(const ArchiveEntryIndex &) = delete;

    ArchiveEntry *Find(std::string_view path) const;
    // Starts loading the slot where the search for the path of this hash
    // begins, for a Record of it a little later.
    void Prefetch(uint64_t hash) const;
    // Makes the entry the newest of its path: an entry of that path already
    // recorded becomes the one it hides. False when memory ran out; the
    // entry is then not recorded.
    bool Record(ArchiveEntry *entry);
    // The same with the hash of the entry's path known.
    bool Record(ArchiveEntry *entry, uint64_t hash);
    // Takes the entry out of the chain of its path; when it was the newest,
    // the path now leads to the entry it hid, or to nothing.
    void Forget(ArchiveEntry *entry);
    // Room for `more` paths beyond those recorded, so that a mount grows
    // the table at most once.
    bool Reserve(std::size_t more);
    // Gives back the room of paths forgotten.
    void Compact();

    std::size_t size() const { return size_; }
    std::size_t BytesHeld() const { return capacity_ * sizeof(Slot); }

    // Calls visit(entry) for the newest entry of every path, in table order.
    template <typename Visit>
    void ForEach(Visit &&visit) const {
        const Slot *slots = Slots();
        for (std::size_t i = 0; i < capacity_; ++i) {
            if (slots[i].entry != nullptr) visit(slots[i].entry);
        }
    }

    static uint64_t Hash(std::string_view path);

private:
    struct Slot {
        uint64_t hash;
        ArchiveEntry *entry;  // null: the slot is free
    };
    std::size_t SlotOf(std::string_view path, uint64_t hash) const;  // the path's slot or the free one it would take
    bool Rebuild(std::size_t capacity);
    static std::size_t CapacityFor(std::size_t count);

    Slot *Slots() const { return static_cast<Slot *>(block_.data()); }

    LargeBlock block_;          // the slots, zero (free) when new
    std::size_t capacity_ = 0;  // a power of two, or 0
    std::size_t size_ = 0;
};
