// The path table and the entry arena, against a plain model: any order of
// recording and forgetting leaves the same newest entries and chains.
#include "archive_mount.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

ArchiveEntry *MakeEntry(EntryArena &arena, const std::string &path) {
    void *memory = arena.Allocate(sizeof(ArchiveEntry) + path.size() + 1);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(memory) % alignof(ArchiveEntry), 0u);
    auto *entry = new (memory) ArchiveEntry;
    char *text = static_cast<char *>(memory) + sizeof(ArchiveEntry);
    path.copy(text, path.size());
    text[path.size()] = '\0';
    entry->fullPathLength = static_cast<uint32_t>(path.size());
    return entry;
}

TEST(ArchiveEntryIndex, RecordForgetAndShadowAsAModelDoes) {
    EntryArena arena;
    ArchiveEntryIndex index;
    // Path -> its entries, oldest first: the table's chains as a model.
    std::map<std::string, std::vector<ArchiveEntry *>> model;
    std::vector<ArchiveEntry *> live;
    std::mt19937 random(3);
    for (int step = 0; step < 60000; ++step) {
        if (live.empty() || random() % 5 < 3) {
            // Few distinct paths, so that many of them are shadowed.
            const std::string path = "/p/" + std::to_string(random() % 3000);
            ArchiveEntry *entry = MakeEntry(arena, path);
            ASSERT_TRUE(index.Record(entry));
            model[path].push_back(entry);
            live.push_back(entry);
        } else {
            const std::size_t at = random() % live.size();
            ArchiveEntry *entry = live[at];
            live[at] = live.back();
            live.pop_back();
            index.Forget(entry);
            auto &chain = model[std::string(entry->path())];
            chain.erase(std::find(chain.begin(), chain.end(), entry));
            if (chain.empty()) model.erase(std::string(entry->path()));
        }
        if (step % 500 == 0) index.Compact();
    }
    ASSERT_EQ(index.size(), model.size());
    for (const auto &[path, chain] : model) {
        ASSERT_EQ(index.Find(path), chain.back()) << path;
        for (std::size_t i = 0; i < chain.size(); ++i) {
            EXPECT_EQ(chain[i]->older, i == 0 ? nullptr : chain[i - 1]);
            EXPECT_EQ(chain[i]->newer, i + 1 == chain.size() ? nullptr : chain[i + 1]);
        }
    }
    std::size_t visited = 0;
    index.ForEach([&](const ArchiveEntry *entry) {
        ++visited;
        EXPECT_EQ(model.at(std::string(entry->path())).back(), entry);
    });
    EXPECT_EQ(visited, model.size());
    EXPECT_EQ(index.Find("/p/none"), nullptr);
    EXPECT_EQ(index.Find("/p/1/"), nullptr);

    for (ArchiveEntry *entry : live) index.Forget(entry);
    index.Compact();
    EXPECT_EQ(index.size(), 0u);
    EXPECT_EQ(index.BytesHeld(), 0u);
    EXPECT_EQ(index.Find("/p/1"), nullptr);
}

TEST(EntryArena, FillsFewBlocksOfTheExpectedSize) {
    constexpr std::size_t margin = std::size_t{16} << 10;
    EntryArena arena;
    arena.Expect(std::size_t{1} << 20);
    // 64 bytes each once aligned: the expectation and its margin in one block.
    for (std::size_t i = 0; i < ((std::size_t{1} << 20) + margin) / 64; ++i) ASSERT_NE(arena.Allocate(61), nullptr);
    EXPECT_EQ(arena.BytesHeld(), (std::size_t{1} << 20) + margin);
    // Beyond the expectation: another block of an eighth of what is held.
    ASSERT_NE(arena.Allocate(8), nullptr);
    EXPECT_EQ(arena.BytesHeld(), ((std::size_t{1} << 20) + margin) / 8 * 9);
    // A piece larger than any block gets a block of its own size.
    const std::size_t held = arena.BytesHeld();
    ASSERT_NE(arena.Allocate(std::size_t{100} << 20), nullptr);
    EXPECT_EQ(arena.BytesHeld(), held + (std::size_t{100} << 20));
}

}  // namespace
