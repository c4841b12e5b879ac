#include <gtest/gtest.h>

#include <cstdlib>

#include "catalog.h"
#include "clips/clip_store.h"
#include "enumerator.h"
#include "errors.h"
#include "extension.h"
#include "mavrole_test/temp_dir.h"

namespace fileprovider {
namespace {

// The sim store: a temporary shared folder holding manifest files.
struct Store {
    mavrole_test::TempDir dir{"provider"};
    std::string path = dir.str();
    std::shared_ptr<Catalog> catalog = Catalog::make(path);
    void put(const clips::Clip &c) const { ASSERT_EQ(clips::clip_store::write(c, path), 0); }
    void drop(const std::string &id) const { clips::clip_store::remove(id, path); }
};

clips::Clip clip(const std::string &id, std::vector<clips::ClipEntry> entries,
                     std::uint32_t transfer = 7) {
    return {id, "peer", transfer, 10.0, std::move(entries)};
}

clips::Clip files(const std::string &id, int n) {
    std::vector<clips::ClipEntry> e;
    for (int i = 0; i < n; ++i) e.push_back({"d/f" + std::to_string(i), 1, false});
    return clip(id, e);
}

std::vector<std::string> names(const std::vector<Item> &items) {
    std::vector<std::string> out;
    for (auto &i : items) out.push_back(i.identifier);
    return out;
}

TEST(Items, FromNodes) {
    clips::ClipTree tree(clip("C", {{"a.txt", 0, false}, {"d/x", 5, false}}, 42));
    Item folder(*tree.node(""), tree.clip), top(*tree.node("a.txt"), tree.clip),
        deep(*tree.node("d/x"), tree.clip);
    EXPECT_EQ(folder.identifier, "C");
    EXPECT_EQ(folder.filename, "C");
    EXPECT_EQ(folder.parent, root_container);
    EXPECT_FALSE(folder.document_size);
    EXPECT_EQ(folder.file_system_flags(), 7u);
    EXPECT_EQ(top.identifier, "C/a.txt");
    EXPECT_EQ(top.parent, "C");
    EXPECT_EQ(top.document_size, 0u);  // an empty file has a size of 0, not none
    EXPECT_EQ(top.file_system_flags(), 6u);
    EXPECT_EQ(deep.identifier, "C/d/x");
    EXPECT_EQ(deep.parent, "C/d");
    EXPECT_EQ(deep.version, "42");
    EXPECT_EQ(Item::capabilities, 0x2Fu);
    EXPECT_EQ(Item::root().identifier, root_container);
    EXPECT_EQ(Item::root().version, "root");
    EXPECT_EQ(Item::root().filename, "Mavrole");
}

TEST(Items, PlaceholderNamesAreCleanAndLeadToTheirEntries) {
    Store s;
    // ESC, BEL, U+202E and U+2066 in the offered names; two are equal once cleaned.
    s.put(clip("C",
               {{"re\u202Efdp.exe", 1, false}, {"refdp.exe", 2, false}, {"d\x1b[1m\x07/\u2066x", 3, false}}));
    auto children = s.catalog->children("C");
    ASSERT_TRUE(children);
    std::vector<std::string> shown;
    for (const Item &item : *children) shown.push_back(item.filename);
    const std::string folder = "d\uFFFD[1m\uFFFD";  // the controls show as U+FFFD
    EXPECT_EQ(shown, (std::vector<std::string>{"refdp.exe", "refdp (1).exe", folder}));
    // What the file system looks up by the shown names finds the offered files.
    EXPECT_EQ(s.catalog->item("C/refdp.exe")->document_size, 1u);
    EXPECT_EQ(s.catalog->item("C/refdp (1).exe")->document_size, 2u);
    auto deep = s.catalog->item("C/" + folder + "/x");
    ASSERT_TRUE(deep);
    EXPECT_EQ(deep->filename, "x");
    EXPECT_EQ(deep->parent, "C/" + folder);
    EXPECT_EQ(deep->document_size, 3u);
    EXPECT_FALSE(s.catalog->item("C/re\u202Efdp.exe"));
}

TEST(Catalog, Lookups) {
    Store s;
    ASSERT_TRUE(s.catalog);
    EXPECT_FALSE(Catalog::make(std::nullopt));
    EXPECT_EQ(s.catalog->children(root_container), std::vector<Item>{});  // empty, not none
    s.put(clip("C", {{"d/a", 1, false}, {"d/b", 2, false}, {"d/c", 3, false}}));
    auto other = clip("X", {{"f", 1, false}});
    other.id = "Y";  // the file is X.json but names Y
    ASSERT_EQ(clips::clip_store::write(other, s.path), 0);
    std::rename((s.path + "/Clips/Y.json").c_str(), (s.path + "/Clips/X.json").c_str());

    EXPECT_EQ(s.catalog->ids(), (std::vector<std::string>{"C", "X"}));
    EXPECT_EQ(names(*s.catalog->children(root_container)), (std::vector<std::string>{"C"}));
    EXPECT_FALSE(s.catalog->tree("X"));
    EXPECT_EQ(s.catalog->item("C")->filename, "C");
    EXPECT_EQ(s.catalog->item(root_container)->filename, "Mavrole");
    for (const char *bad : {"C/d/a", "Q", "C/", "/d", ""}) EXPECT_FALSE(s.catalog->children(bad)) << bad;
    EXPECT_EQ(names(s.catalog->items("C", 0, 500)),
              (std::vector<std::string>{"C", "C/d", "C/d/c", "C/d/b", "C/d/a"}));
    EXPECT_TRUE(s.catalog->items("C", 9, 500).empty());
    EXPECT_EQ(names(s.catalog->items("C", -4, 2)), (std::vector<std::string>{"C", "C/d"}));
    EXPECT_TRUE(s.catalog->items("nope", 0, 5).empty());

    s.drop("C");
    EXPECT_TRUE(s.catalog->item("C/d/a"));  // still cached until the next listing
    s.catalog->ids();
    EXPECT_FALSE(s.catalog->item("C/d/a"));
}

TEST(Enumerators, FolderPages) {
    Store s;
    s.put(files("C", 1200));
    s.put(files("E", 500));
    s.put(clip("Z", {{"empty", 0, true}}));
    FolderEnumerator big(s.catalog, "C/d");
    struct Case {
        std::optional<std::string> page;
        std::size_t count;
        std::optional<std::string> next;
    } cases[] = {
        {std::nullopt, 500, "500"},
        {"500", 500, "1000"},
        {"1000", 200, std::nullopt},
        {"abc", 500, "500"},
        {"+500", 500, "1000"},
        {"-7", 500, "500"},
        {"+-5", 500, "500"},
        {"9223372036854775807", 0, std::nullopt},
        {"99999999999999999999", 500, "500"},
    };
    for (const auto &c : cases) {
        auto r = big.enumerate_items(c.page);
        EXPECT_EQ(r.error, 0);
        EXPECT_EQ(r.items.size(), c.count) << c.page.value_or("initial");
        EXPECT_EQ(r.next_page, c.next) << c.page.value_or("initial");
    }
    EXPECT_EQ(big.enumerate_items(std::nullopt).items[0].identifier, "C/d/f0");
    auto exact = FolderEnumerator(s.catalog, "E/d").enumerate_items(std::nullopt);
    EXPECT_EQ(exact.items.size(), 500u);
    EXPECT_FALSE(exact.next_page);
    auto empty = FolderEnumerator(s.catalog, "Z/empty").enumerate_items(std::nullopt);
    EXPECT_TRUE(empty.items.empty());
    EXPECT_FALSE(empty.next_page);
    EXPECT_EQ(FolderEnumerator(s.catalog, "C/d/f1").enumerate_items(std::nullopt).error, no_such_item);
    EXPECT_EQ(names(FolderEnumerator(s.catalog, root_container).enumerate_items(std::nullopt).items),
              (std::vector<std::string>{"C", "E", "Z"}));
    auto changes = big.enumerate_changes("folder");
    EXPECT_EQ(changes.anchor, "folder");
    EXPECT_TRUE(changes.deleted.empty() && changes.updated.empty() && !changes.more_coming);
}

TEST(Enumerators, WorkingSet) {
    Store s;
    WorkingSetEnumerator ws(s.catalog);
    EXPECT_EQ(ws.current_sync_anchor(), R"({"clips":[],"offset":0})");
    auto none = ws.enumerate_changes(ws.current_sync_anchor());
    EXPECT_TRUE(none.deleted.empty() && none.updated.empty() && !none.more_coming);

    s.put(clip("A", {{"a/1", 1, false}, {"a/2", 1, false}, {"b", 1, false}}));  // 4 nodes
    s.put(clip("B", {{"x", 1, false}, {"y", 1, false}}));                       // 2 nodes
    auto first = ws.enumerate_items(std::nullopt);
    EXPECT_EQ(first.items.size(), 5u);
    ASSERT_TRUE(first.next_page);
    auto second = ws.enumerate_items(first.next_page);
    EXPECT_EQ(names(second.items), (std::vector<std::string>{"B", "B/y", "B/x"}));
    EXPECT_FALSE(second.next_page);
    EXPECT_EQ(ws.enumerate_items(std::string("junk")).items.size(), 5u);  // starts over

    s.drop("A");
    s.put(clip("C", {{"c", 1, false}}));
    auto changes = ws.enumerate_changes(clips::ClipAnchor{{"A", "B"}, {}, 0}.json());
    EXPECT_EQ(changes.deleted, (std::vector<std::string>{"A"}));
    EXPECT_EQ(names(changes.updated), (std::vector<std::string>{"C", "C/c"}));
    EXPECT_EQ(clips::ClipAnchor::decode(changes.anchor), (clips::ClipAnchor{{"B", "C"}, {}, 0}));
    EXPECT_FALSE(changes.more_coming);
    EXPECT_EQ(ws.enumerate_changes("\x01garbage").error, sync_anchor_expired);

    // A large clip spreads over pages of at most 500 items each.
    s.put(files("D", 1200));
    std::string anchor = R"({"clips":["B","C"],"offset":0})";
    std::size_t total = 0;
    for (int i = 0; i < 10; ++i) {
        auto c = ws.enumerate_changes(anchor);
        EXPECT_LE(c.updated.size(), 500u);
        total += c.updated.size();
        anchor = c.anchor;
        if (!c.more_coming) break;
    }
    EXPECT_EQ(total, 1202u);  // its folder, d, and 1200 files
}

TEST(Extension, Answers) {
    Store s;
    s.put(clip("C", {{"d/f", 3, false}, {"e", 0, true}}, 7));
    Extension ext("clipboard", s.path), other("elsewhere", s.path), nothing("clipboard", std::nullopt);
    EXPECT_EQ(std::get<int>(other.item("C")), no_such_item);
    EXPECT_EQ(std::get<int>(nothing.enumerator(root_container)), no_such_item);
    EXPECT_TRUE(std::holds_alternative<WorkingSetEnumerator>(ext.enumerator(working_set_container)));
    EXPECT_EQ(std::get<int>(ext.enumerator(trash_container)), no_such_item);
    EXPECT_TRUE(std::holds_alternative<FolderEnumerator>(ext.enumerator("C/d")));
    EXPECT_EQ(std::get<int>(ext.enumerator("C/d/f")), no_such_item);
    auto plan = ext.content("C/d/f", std::nullopt);
    ASSERT_TRUE(std::holds_alternative<ContentPlan>(plan));
    EXPECT_EQ(std::get<ContentPlan>(plan).entry, 0);
    EXPECT_EQ(std::get<ContentPlan>(plan).size, 3u);
    EXPECT_TRUE(std::holds_alternative<ContentPlan>(ext.content("C/d/f", "7")));
    EXPECT_EQ(std::get<int>(ext.content("C/d/f", "8")), version_unavailable);
    EXPECT_EQ(std::get<int>(ext.content("C", std::nullopt)), no_such_item);
    EXPECT_EQ(std::get<int>(ext.content("C/e", std::nullopt)), no_such_item);
    EXPECT_EQ(ext.socket_path(), s.path + "/files.sock");
    EXPECT_EQ(Extension::create(), write_not_permitted);
}

}  // namespace
}  // namespace fileprovider
