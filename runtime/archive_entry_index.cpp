// An open-addressing table (linear probing, removal by shifting back) whose
// slots keep the path's hash beside the entry, so that probes compare
// hashes and read an entry's path only when the hash matches.
#include "archive_entry_index.h"

#include "archive_mount.h"

#include <cstring>
#include <utility>

namespace {

constexpr std::size_t smallestCapacity = 16;

}  // namespace

uint64_t ArchiveEntryIndex::Hash(std::string_view path) {
    constexpr uint64_t k1 = 0x9E3779B97F4A7C15u;
    constexpr uint64_t k2 = 0xBF58476D1CE4E5B9u;
    // Seeding with the length keeps apart paths that differ only by trailing zero bytes, since the
    // last partial word is padded with zeros below.
    uint64_t h = path.size() * k1;
    const char *p = path.data();
    std::size_t n = path.size();
    for (; n >= 8; p += 8, n -= 8) {
        uint64_t word;
        std::memcpy(&word, p, 8);
        h = (h ^ word) * k2;
        h ^= h >> 29;
    }
    // The 1 to 7 bytes left are copied into a zeroed word, so no byte past the path is read.
    if (n > 0) {
        uint64_t word = 0;
        std::memcpy(&word, p, n);
        h = (h ^ word) * k2;
        h ^= h >> 29;
    }
    h ^= h >> 32;
    h *= k1;
    return h ^ (h >> 29);
}

// Doubles from 16 until four fifths of the capacity hold count: 12 gives 16 (16 / 5 * 4 = 12), 13
// gives 32.
std::size_t ArchiveEntryIndex::CapacityFor(std::size_t count) {
    std::size_t capacity = smallestCapacity;
    while (capacity / 5 * 4 < count) capacity *= 2;  // at most four fifths full
    return capacity;
}

std::size_t ArchiveEntryIndex::SlotOf(std::string_view path, uint64_t hash) const {
    const std::size_t mask = capacity_ - 1;
    const Slot *slots = Slots();
    // The probe always ends, because Reserve keeps at most four fifths of the slots taken, so a
    // free slot lies ahead; capacity_ must not be 0.
    for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
        const Slot &slot = slots[i];
        if (slot.entry == nullptr || (slot.hash == hash && slot.entry->path() == path)) return i;
    }
}

// Places every slot in a zeroed block of the new capacity by its kept hash, without reading or
// comparing paths, since each path holds one slot. On failure the old table stays as it was.
bool ArchiveEntryIndex::Rebuild(std::size_t capacity) {
    LargeBlock fresh(capacity * sizeof(Slot));
    if (fresh.data() == nullptr) return false;
    auto *freshSlots = static_cast<Slot *>(fresh.data());
    const std::size_t mask = capacity - 1;
    for (std::size_t i = 0; i < capacity_; ++i) {
        const Slot &slot = Slots()[i];
        if (slot.entry == nullptr) continue;
        std::size_t at = slot.hash & mask;
        while (freshSlots[at].entry != nullptr) at = (at + 1) & mask;
        freshSlots[at] = slot;
    }
    block_ = std::move(fresh);
    capacity_ = capacity;
    return true;
}

bool ArchiveEntryIndex::Reserve(std::size_t more) {
    // With capacity 16, 12 paths and more = 1, the 13 paths needed exceed 12, so the table is
    // rebuilt at 32.
    if (capacity_ != 0 && size_ + more <= capacity_ / 5 * 4) return true;
    return Rebuild(CapacityFor(size_ + more));
}

void ArchiveEntryIndex::Compact() {
    // An empty table gives its block back; Find, Prefetch and Forget then see capacity 0.
    if (size_ == 0) {
        block_ = LargeBlock();
        capacity_ = 0;
    } else if (CapacityFor(size_) < capacity_) {
        Rebuild(CapacityFor(size_));  // on failure the larger table serves as well
    }
}

ArchiveEntry *ArchiveEntryIndex::Find(std::string_view path) const {
    if (capacity_ == 0) return nullptr;
    return Slots()[SlotOf(path, Hash(path))].entry;
}

void ArchiveEntryIndex::Prefetch(uint64_t hash) const {
    // Loads the slot for the current capacity; if Reserve rebuilds before the Record, this load is
    // only wasted.
    if (capacity_ != 0) __builtin_prefetch(&Slots()[hash & (capacity_ - 1)]);
}

bool ArchiveEntryIndex::Record(ArchiveEntry *entry) { return Record(entry, Hash(entry->path())); }

bool ArchiveEntryIndex::Record(ArchiveEntry *entry, uint64_t hash) {
    if (!Reserve(1)) return false;
    Slot &slot = Slots()[SlotOf(entry->path(), hash)];
    // The path is already there: the new entry heads its chain, and size_, which counts paths,
    // stays.
    if (slot.entry != nullptr) {
        entry->older = slot.entry;
        slot.entry->newer = entry;
    } else {
        entry->older = nullptr;
        slot.hash = hash;
        ++size_;
    }
    entry->newer = nullptr;
    slot.entry = entry;
    return true;
}

void ArchiveEntryIndex::Forget(ArchiveEntry *entry) {
    // A hidden entry is only unlinked from its chain, and the slot keeps the newest.
    if (entry->older != nullptr) entry->older->newer = entry->newer;
    if (entry->newer != nullptr) {
        entry->newer->older = entry->older;
        return;
    }
    if (capacity_ == 0) return;
    const std::size_t mask = capacity_ - 1;
    Slot *slots = Slots();
    std::size_t hole = SlotOf(entry->path(), Hash(entry->path()));
    // An entry the slot does not hold leaves the table as it is.
    if (slots[hole].entry != entry) return;
    // The older entry becomes the newest; its link to a newer one was cleared above.
    if (entry->older != nullptr) {
        slots[hole].entry = entry->older;
        return;
    }
    // Every later slot of the run that may sit nearer its home moves back
    // into the hole, so that no probe ever stops short of its path.
    for (std::size_t j = (hole + 1) & mask; slots[j].entry != nullptr; j = (j + 1) & mask) {
        const std::size_t home = slots[j].hash & mask;
        // An entry stays when its home lies cyclically in (hole, j]: with mask 15, hole 14 and j
        // 1, homes 15 and 0 stay and home 14 moves.
        const bool staysPut = hole <= j ? (hole < home && home <= j) : (hole < home || home <= j);
        if (!staysPut) {
            slots[hole] = slots[j];
            hole = j;
        }
    }
    slots[hole].entry = nullptr;
    --size_;
}
