#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "files/files.h"

namespace {

using files::Entry;
using files::Manifest;

TEST(FilesManifest, WritesMembersInFixedOrder) {
    Manifest manifest{7, 5, {{"docs", 0, true}, {"docs/a", 5, false}}};
    EXPECT_EQ(manifest.encode(),
              R"({"transfer":7,"total_size":5,"entries":[{"path":"docs","size":0,"dir":true},)"
              R"({"path":"docs/a","size":5}]})");
    auto back = files::parse_manifest(manifest.encode());
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(*back, manifest);
}

TEST(FilesManifest, ReaderDefaultsAndUnknownMembers) {
    auto read = files::parse_manifest(
        R"({"extra":1,"entries":[{"path":"a","x":null},{"path":"b","size":3}],"total_size":3,"transfer":4294967295})");
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(read->transfer, 4294967295u);
    EXPECT_EQ(read->entries, (std::vector<Entry>{{"a", 0, false}, {"b", 3, false}}));
    EXPECT_EQ(read->file_count(), 2u);
}

TEST(FilesManifest, ReaderRefusesMalformedDocuments) {
    const std::vector<std::string> refused = {
        R"({"total_size":0,"entries":[{"path":"a"}]})",
        R"({"transfer":1,"entries":[{"path":"a"}]})",
        R"({"transfer":1,"total_size":0})",
        R"({"transfer":1,"transfer":1,"total_size":0,"entries":[{"path":"a"}]})",
        R"({"transfer":1,"total_size":0,"entries":[{"path":"a","path":"b"}]})",
        R"({"transfer":4294967296,"total_size":0,"entries":[{"path":"a"}]})",
        R"({"transfer":1,"total_size":-1,"entries":[{"path":"a"}]})",
        R"({"transfer":1,"total_size":0,"entries":[{"size":0}]})",
        R"({"transfer":1,"total_size":0,"entries":[{"path":"a"}]} x)",
        R"("manifest")",
    };
    for (const auto &text : refused) EXPECT_FALSE(files::parse_manifest(text)) << text;
}

TEST(FilesManifest, ValidateRefusesHostileManifests) {
    struct Case {
        std::vector<Entry> entries;
        std::uint64_t total;
        std::string error;
    };
    const std::uint64_t max = UINT64_MAX;
    const std::vector<Case> cases = {
        {{}, 0, "invalid number of files"},
        {{{"", 0, false}}, 0, "unsafe file name"},
        {{{"/etc/passwd", 0, false}}, 0, "unsafe file name"},
        {{{"../x", 0, false}}, 0, "unsafe file name"},
        {{{"a/../../x", 0, false}}, 0, "unsafe file name"},
        {{{"a/./b", 0, false}}, 0, "unsafe file name"},
        {{{"a//b", 0, false}}, 0, "unsafe file name"},
        {{{"a/", 0, false}}, 0, "unsafe file name"},
        {{{std::string("a\0b", 3), 0, false}}, 0, "unsafe file name"},
        {{{std::string(1025, 'x'), 0, false}}, 0, "unsafe file name"},
        {{{"d", 1, true}}, 1, "folder with a size"},
        {{{"a", max, false}, {"b", 1, false}}, 0, "sizes overflow"},
        {{{"a", 2, false}, {"b", 3, false}}, 6, "sizes do not add up"},
        {{{"a", 0, false}, {"a/x", 0, false}}, 0, "file used as a folder"},
        {{{"a/x/y", 0, false}, {"a", 0, false}}, 0, "file used as a folder"},
        {{{"a", 0, true}, {"a", 0, false}, {"a/b", 0, false}}, 0, "file used as a folder"},
        // Names that only meet once made safe.
        {{{"a:", 0, false}, {"a_/x", 0, false}}, 0, "file used as a folder"},
    };
    for (const auto &c : cases) {
        Manifest manifest{1, c.total, c.entries};
        auto valid = manifest.validate();
        ASSERT_FALSE(valid) << c.error;
        EXPECT_EQ(valid.error(), c.error);
        auto read = files::parse_manifest(manifest.encode());
        ASSERT_FALSE(read) << c.error;
        EXPECT_EQ(read.error(), c.error);
    }
}

TEST(FilesManifest, ValidateAcceptsOrdinaryTrees) {
    const std::vector<Manifest> accepted = {
        {1, 0, {{"a", 0, false}}},
        {1, 3, {{"a", 0, true}, {"a/x", 1, false}, {"a/y", 2, false}, {"a!", 0, false}, {"a b", 0, false}}},
        {1, 0, {{"a b", 0, false}, {"a", 0, true}, {"a/x", 0, false}}},
        {1, 0, {{"x/y/z", 0, false}}},
        {1, 0, {{"ab", 0, false}, {"a/b", 0, false}}},
        // A backslash is an ordinary character of a name, made "_" when written.
        {1, 0, {{"a\\b", 0, false}}},
        {1, 0, {{"..\\..\\x", 0, false}}},
        {1, 0, {{"d\\", 0, true}, {"d\\/x\\y", 0, false}}},
    };
    for (const auto &manifest : accepted) EXPECT_TRUE(manifest.validate()) << manifest.encode();
    Manifest full{1, 0, std::vector<Entry>(10000, Entry{"f", 0, false})};
    EXPECT_TRUE(full.validate());
    full.entries.push_back(Entry{"f", 0, false});
    EXPECT_EQ(full.validate().error(), "invalid number of files");
}

TEST(FilesManifest, Summary) {
    Manifest manifest{1, 0, {{"a", 0, true}, {"a/x", 0, false}, {"b", 0, false}}};
    EXPECT_EQ(manifest.summary(), (files::Summary{"a", 2}));
    EXPECT_EQ(manifest.file_count(), 2u);
    Manifest nested{1, 0, {{"a/x", 0, false}}};
    EXPECT_EQ(nested.summary(), (files::Summary{"", 0}));
}

}  // namespace
