// The directory index against a plain model: for random trees whose names
// hold the bytes that order right around "/", every directory lists each
// child once, with its own entry exactly when one is recorded, and tells
// what lies below it.
#include "archive_directory_index.h"
#include "archive_mount.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

ArchiveEntry *MakeEntry(EntryArena &arena, const std::string &path, ArchiveEntry *next) {
    void *memory = arena.Allocate(sizeof(ArchiveEntry) + path.size() + 1);
    auto *entry = new (memory) ArchiveEntry;
    char *text = static_cast<char *>(memory) + sizeof(ArchiveEntry);
    path.copy(text, path.size());
    text[path.size()] = '\0';
    entry->fullPathLength = static_cast<uint32_t>(path.size());
    entry->next = next;
    return entry;
}

// A name of one to three characters from those that order next to "/",
// and a few ordinary ones.
std::string RandomName(std::mt19937 &random) {
    static const std::string alphabet = std::string("\x01!-./0a") + '\xff';
    std::string name;
    do {
        name.clear();
        for (std::size_t n = 1 + random() % 3; n > 0; --n) name += alphabet[random() % alphabet.size()];
    } while (name == "." || name == ".." || name.find('/') != std::string::npos);
    return name;
}

struct Child {
    bool recorded = false;
    bool operator==(const Child &) const = default;
};

TEST(ArchiveDirectoryIndex, ListsEveryChildOnceAsAModelDoes) {
    std::mt19937 random(11);
    for (int round = 0; round < 40; ++round) {
        EntryArena arena;
        ArchiveEntry *entries = nullptr;
        std::multiset<std::string> paths;
        const int count = 1 + static_cast<int>(random() % 300);
        for (int i = 0; i < count; ++i) {
            std::string path = "/m";
            for (std::size_t depth = 1 + random() % 4; depth > 0; --depth) path += "/" + RandomName(random);
            entries = MakeEntry(arena, path, entries);
            paths.insert(path);
            if (random() % 4 == 0) {  // the same path again, as a later mount or a repeated name gives it
                entries = MakeEntry(arena, path, entries);
                paths.insert(path);
            }
        }
        ArchiveDirectoryIndex index;
        index.Build(entries);
        ASSERT_TRUE(index.Built());

        // Every directory that holds something, with the model of its children.
        std::map<std::string, std::map<std::string, Child>> model;
        for (const std::string &path : paths) {
            for (std::size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1)) {
                const std::string directory = path.substr(0, slash);
                const std::size_t end = path.find('/', slash + 1);
                const std::string name = path.substr(slash + 1, end == std::string::npos ? end : end - slash - 1);
                model[directory][name].recorded |= end == std::string::npos;
            }
        }
        model[""]["m"];  // the root holds /m only through what lies below it
        for (const auto &[directory, children] : model) {
            std::map<std::string, Child> listed;
            index.ForEachChild(directory, [&](std::string_view name, const ArchiveEntry *entry) {
                EXPECT_EQ(listed.count(std::string(name)), 0u) << "listed twice: " << directory << "/" << name;
                if (entry != nullptr) {
                    EXPECT_EQ(entry->path(), directory + "/" + std::string(name));
                }
                listed[std::string(name)].recorded = entry != nullptr;
            });
            EXPECT_EQ(listed, children) << directory;
            EXPECT_TRUE(index.HoldsBelow(directory)) << directory;
        }
        for (const std::string &path : paths) {
            if (model.count(path) == 0) {
                EXPECT_FALSE(index.HoldsBelow(path)) << path;
            }
        }
        EXPECT_FALSE(index.HoldsBelow("/n"));
        EXPECT_FALSE(index.HoldsBelow("/m/zzz"));
        EXPECT_EQ(index.BytesHeld(), paths.size() * sizeof(const ArchiveEntry *));
    }
}

TEST(ArchiveDirectoryIndex, OrdersSlashBeforeEveryOtherByte) {
    EXPECT_LT(ArchiveDirectoryIndex::Compare("/a/b", "/a\x01"), 0);
    EXPECT_LT(ArchiveDirectoryIndex::Compare("/a/zzz", "/a!"), 0);
    EXPECT_LT(ArchiveDirectoryIndex::Compare("/a", "/a/b"), 0);
    EXPECT_GT(ArchiveDirectoryIndex::Compare("/a.txt", "/a/b"), 0);
    EXPECT_EQ(ArchiveDirectoryIndex::Compare("/a/b", "/a/b"), 0);
    EXPECT_GT(ArchiveDirectoryIndex::Compare("/a\xff", "/a-"), 0);
}

}  // namespace
