#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "clips/clip.h"
#include "clips/clip_store.h"
#include "clips/clip_tree.h"
#include "clips/files_group.h"
#include "mavrole_test/temp_dir.h"

namespace clips {
namespace {

// A shared folder; `put` writes a file into its Clips folder.
struct SharedFolder {
    mavrole_test::TempDir dir{"clips"};
    std::string path = dir.str();
    void put(const std::string &name, const std::string &text) const {
        ::mkdir((path + "/Clips").c_str(), 0700);
        std::ofstream(path + "/Clips/" + name) << text;
    }
};

Clip sample() {
    return Clip{"C1", "peer-a", 7, 123.5, {{"a/x", 3, false}, {"a/y", 4, false}, {"b", 5, false}}};
}

TEST(ClipManifest, DecodesAndRejects) {
    struct Case {
        const char *text;
        bool ok;
    } cases[] = {
        {R"({"id":"c","peer":"p","transfer":1,"created":0.5,"entries":[{"path":"f"}]})", true},
        {R"({"id":"c","peer":"p","transfer":4294967295,"created":0,"entries":[],"extra":1})", true},
        {R"({"id":"c","peer":"p","transfer":4294967296,"created":0,"entries":[]})", false},
        {R"({"id":"c","peer":"p","transfer":-1,"created":0,"entries":[]})", false},
        {R"({"id":"c","peer":"p","transfer":"1","created":0,"entries":[]})", false},
        {R"({"peer":"p","transfer":1,"created":0,"entries":[]})", false},
        {R"({"id":"c","peer":"p","transfer":1,"entries":[]})", false},
        {R"({"id":"c","peer":"p","transfer":1,"created":0,"entries":[{"size":3}]})", false},
        {R"({"id":"c","peer":"p","transfer":1,"created":0,"entries":[{"path":"f","dir":"yes"}]})", false},
        {R"({"id":"c","peer":"p","transfer":1,"created":0,"entries":[{"path":"f","size":-2}]})", false},
        {R"([1,2])", false},
        {R"({"id":"c")", false},
    };
    for (const auto &c : cases) EXPECT_EQ(decode_clip_text(c.text).has_value(), c.ok) << c.text;
    auto clip = decode_clip_text(cases[0].text);
    ASSERT_TRUE(clip);
    EXPECT_EQ(clip->entries[0], (ClipEntry{"f", 0, false}));  // no size, no dir: an empty file
    EXPECT_EQ(decode_clip(encode_clip(sample())), sample());
}

TEST(ClipManifest, CoreManifest) {
    auto m = decode_manifest(nlohmann::json::parse(
        R"({"transfer":9,"total_size":10,"entries":[{"path":"d","dir":true},{"path":"d/f","size":10}]})"));
    ASSERT_TRUE(m);
    EXPECT_EQ(m->transfer, 9u);
    EXPECT_EQ(m->entries[1], (ClipEntry{"d/f", 10, false}));
    EXPECT_FALSE(decode_manifest(nlohmann::json::parse(R"({"entries":[]})")));
    EXPECT_FALSE(decode_manifest(nlohmann::json::parse(R"({"transfer":5000000000,"entries":[]})")));
    EXPECT_FALSE(decode_manifest(nlohmann::json::parse(R"({"transfer":1,"entries":[{"size":1}]})")));
}

TEST(ClipStore, WriteReadListRemove) {
    SharedFolder dir;
    EXPECT_TRUE(clip_store::ids(dir.path).empty());  // no Clips folder at all
    ASSERT_EQ(clip_store::write(sample(), dir.path), 0);
    Clip other = sample();
    other.id = "B0";
    ASSERT_EQ(clip_store::write(other, dir.path), 0);
    dir.put("notes.txt", "x");
    dir.put(".json", "{}");
    EXPECT_EQ(clip_store::ids(dir.path), (std::vector<std::string>{"", "B0", "C1"}));
    EXPECT_EQ(clip_store::read("C1", dir.path), sample());
    EXPECT_FALSE(clip_store::read("../C1", dir.path));
    EXPECT_FALSE(clip_store::read("missing", dir.path));
    dir.put("bad.json", "{not json");
    EXPECT_FALSE(clip_store::read("bad", dir.path));
    struct stat st {};
    ASSERT_EQ(::stat((dir.path + "/Clips/C1.json").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    Clip hostile = sample();
    hostile.id = "../escape";
    EXPECT_EQ(clip_store::write(hostile, dir.path), EINVAL);
    clip_store::remove("C1", dir.path);
    clip_store::remove("C1", dir.path);  // a second removal is silent
    EXPECT_EQ(clip_store::ids(dir.path), (std::vector<std::string>{"", "B0", "bad"}));
    clip_store::remove_all(dir.path);
    EXPECT_TRUE(clip_store::ids(dir.path).empty());
    EXPECT_NE(::access((dir.path + "/Clips").c_str(), F_OK), 0);
}

TEST(FilesGroup, ContainerIsPrivate) {
    SharedFolder dir;
    const char *old = std::getenv("XDG_RUNTIME_DIR");
    std::string saved = old ? old : "";
    ::setenv("XDG_RUNTIME_DIR", dir.path.c_str(), 1);
    auto c = container();
    ASSERT_TRUE(c);
    struct stat st {};
    ASSERT_EQ(::lstat(c->c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ::chmod(c->c_str(), 0755);
    EXPECT_FALSE(container());  // open to others: refused, not repaired
    ::rmdir(c->c_str());
    ASSERT_EQ(::symlink("/tmp", c->c_str()), 0);
    EXPECT_FALSE(container());  // a link is never followed
    ::unlink(c->c_str());
    ::setenv("XDG_RUNTIME_DIR", "relative/dir", 1);
    EXPECT_FALSE(container());
    if (old)
        ::setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
    else
        ::unsetenv("XDG_RUNTIME_DIR");
}

std::vector<std::string> walk(const ClipTree &tree) {
    std::vector<std::string> out;
    for (auto *n : tree.all()) out.push_back(n->path);
    return out;
}

TEST(ClipTree, FoldersAndOrder) {
    ClipTree tree(sample());
    ASSERT_TRUE(tree.node("a"));
    EXPECT_EQ(*tree.node("a"), (ClipNode{"a", "a", true, 0, std::nullopt}));
    EXPECT_EQ(*tree.node(""), (ClipNode{"", "C1", true, 0, std::nullopt}));
    EXPECT_EQ(*tree.node("a/y"), (ClipNode{"a/y", "y", false, 4, 1}));
    EXPECT_EQ(tree.children.at(""), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(tree.children.at("a"), (std::vector<std::string>{"a/x", "a/y"}));
    EXPECT_EQ(walk(tree), (std::vector<std::string>{"b", "a", "a/y", "a/x"}));

    // The implied folder wins over a later folder entry of the same path.
    ClipTree implied(Clip{"C", "p", 1, 0, {{"a/x", 1, false}, {"a", 0, true}}});
    EXPECT_EQ(implied.nodes.size(), 3u);
    EXPECT_EQ(implied.children.at("").size(), 1u);
    // A file stays a file even when a later entry lies beneath it.
    ClipTree file_first(Clip{"C", "p", 1, 0, {{"a", 2, false}, {"a/x", 1, false}}});
    EXPECT_FALSE(file_first.node("a")->dir);
    EXPECT_TRUE(file_first.node("a/x"));
    // Folders listed explicitly keep their place; a size on a folder is dropped.
    ClipTree folders(Clip{"C", "p", 1, 0, {{"d", 99, true}, {"d/e", 0, true}, {"d/e/f", 0, false}}});
    EXPECT_EQ(*folders.node("d"), (ClipNode{"d", "d", true, 0, std::nullopt}));
    EXPECT_EQ(folders.node("d/e/f")->entry, 2u);
    EXPECT_EQ(walk(folders), (std::vector<std::string>{"d", "d/e", "d/e/f"}));
}

TEST(ClipTree, HostilePathsRefused) {
    const std::string hostile[] = {"",  "/etc/passwd", "../x", "a/../../x",          "a/./b", "a//b", "a/",
                                   ".", "..",          "d/..", std::string(256, 'n')};
    for (const auto &p : hostile) {
        ClipTree tree(Clip{"C", "p", 1, 0, {{p, 1, false}, {"ok", 1, false}}});
        EXPECT_EQ(walk(tree), (std::vector<std::string>{"ok"})) << p;
        EXPECT_EQ(tree.node("ok")->entry, 1u);  // entry numbers keep the offer's positions
    }
    std::string with_nul("a\0b", 3);
    EXPECT_FALSE(acceptable_path(with_nul));
    EXPECT_TRUE(acceptable_path("a/b c/.hidden"));
}

TEST(ClipTree, ShownNamesAreSafeAndUnique) {
    // ESC, BEL, U+202E and U+2066 in offered names; some become equal to a sibling once
    // cleaned (the controls show as U+FFFD, the direction controls go), or "." and "..".
    const std::string fffd = "\uFFFD";  // what a control character shows as
    ClipTree tree(Clip{"C",
                       "p",
                       1,
                       0,
                       {{"re\u202Efdp.exe", 1, false},       // 0
                        {"refdp.exe", 2, false},             // 1: the same name once cleaned
                        {"dir\x1b[1m/a\x07.txt", 3, false},  // 2
                        {"dir\x1b[1m/\u2066b", 4, false},    // 3: same folder as entry 2
                        {"dir\x07[1m/a.txt", 5, false},      // 4: another folder, same shown name
                        {"\u2066.\u2069", 6, false},         // 5
                        {"\u202E..", 7, true},               // 6
                        {"re\u202Efdp.exe", 8, false}}});    // 7: the same offered path again
    std::vector<std::string> names;
    for (const ClipNode *node : tree.all()) names.push_back(node->path);
    std::sort(names.begin(), names.end());
    const std::string dir = "dir" + fffd + "[1m";
    EXPECT_EQ(names, (std::vector<std::string>{"_", "_ (1)", dir, dir + " (1)", dir + " (1)/a.txt",
                                               dir + "/a" + fffd + ".txt", dir + "/b", "refdp (1).exe",
                                               "refdp.exe"}));
    EXPECT_EQ(tree.node("refdp.exe")->entry, 0u);  // the first comes first; entry numbers lead to the offer
    EXPECT_EQ(tree.node("refdp (1).exe")->entry, 1u);
    EXPECT_EQ(tree.node(dir + "/a" + fffd + ".txt")->entry, 2u);
    EXPECT_EQ(tree.node(dir + "/b")->entry, 3u);
    EXPECT_EQ(tree.node(dir + " (1)/a.txt")->entry, 4u);
    EXPECT_EQ(tree.node("_")->entry, 5u);
    EXPECT_TRUE(tree.node("_ (1)")->dir);
    EXPECT_EQ(tree.node(dir + " (1)/a.txt")->name, "a.txt");
    EXPECT_EQ(tree.children.at(dir), (std::vector<std::string>{dir + "/a" + fffd + ".txt", dir + "/b"}));
    // Numbers never push a name past 255 bytes.
    const std::string long_name(252, 'n');
    ClipTree numbered(Clip{"C", "p", 1, 0, {{long_name, 1, false}, {long_name + "\u202E", 1, false}}});
    ASSERT_EQ(numbered.children.at("").size(), 2u);
    EXPECT_EQ(numbered.children.at("")[1], std::string(251, 'n') + " (1)");
}

TEST(ItemName, ParseAndBuild) {
    using P = std::optional<std::pair<std::string, std::string>>;
    EXPECT_EQ(item_name::parse(""), P());
    EXPECT_EQ(item_name::parse("abc"), P({"abc", ""}));
    EXPECT_EQ(item_name::parse("abc/"), P());
    EXPECT_EQ(item_name::parse("/x"), P());
    EXPECT_EQ(item_name::parse("abc/d/e"), P({"abc", "d/e"}));
    EXPECT_EQ(item_name::item("abc", ""), "abc");
    EXPECT_EQ(item_name::item("abc", "d/e"), "abc/d/e");
}

struct StepCase {
    ClipAnchor from;
    std::vector<std::string> ids;
    std::int64_t count;
    std::map<std::string, std::int64_t> pages;
    std::vector<std::string> deleted;
    std::optional<std::string> clip;
    std::int64_t lower, upper;
    ClipAnchor next;
    bool more;
};

TEST(ClipAnchor, Steps) {
    using S = std::vector<std::string>;
    StepCase cases[] = {
        {{}, {"A", "B"}, 500, {{"A", 3}, {"B", 2}}, {}, "A", 0, 3, {S{"A"}, {}, 0}, true},
        {{S{"A"}, {}, 0}, {"A", "B"}, 500, {{"A", 3}, {"B", 2}}, {}, "B", 0, 2, {S{"A", "B"}, {}, 0}, false},
        {{}, {"A"}, 500, {{"A", 1200}}, {}, "A", 0, 500, {S{}, "A", 500}, true},
        {{S{}, "A", 500}, {"A"}, 500, {{"A", 1200}}, {}, "A", 500, 1000, {S{}, "A", 1000}, true},
        {{S{}, "A", 1000}, {"A"}, 500, {{"A", 1200}}, {}, "A", 1000, 1200, {S{"A"}, {}, 0}, false},
        {{S{"A", "B"}, {}, 0}, {"B", "C"}, 500, {{"C", 2}}, {"A"}, "C", 0, 2, {S{"B", "C"}, {}, 0}, false},
        {{S{"A"}, {}, 0}, {"A"}, 500, {}, {}, {}, 0, 0, {S{"A"}, {}, 0}, false},
        // Hostile counts and offsets: clamped, never a failure or an overflow.
        {{}, {"A"}, -5, {{"A", 2}}, {}, "A", 0, 1, {S{}, "A", 1}, true},
        {{}, {"A"}, INT64_MAX, {{"A", 2}}, {}, "A", 0, 2, {S{"A"}, {}, 0}, false},
        {{S{}, "A", 9999}, {"A"}, 500, {{"A", 2}}, {}, "A", 0, 2, {S{"A"}, {}, 0}, false},
        {{S{}, "A", -3}, {"A"}, 500, {{"A", 2}}, {}, "A", 0, 2, {S{"A"}, {}, 0}, false},
        {{S{}, "B", 1}, {"A"}, 500, {{"A", 2}}, {}, "A", 0, 2, {S{"A"}, {}, 0}, false},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto &c = cases[i];
        auto step = c.from.step(c.ids, c.count, [&](const std::string &id) {
            auto p = c.pages.find(id);
            return p == c.pages.end() ? 1 : p->second;
        });
        EXPECT_EQ(step.deleted, c.deleted) << i;
        EXPECT_EQ(step.clip, c.clip) << i;
        EXPECT_EQ(step.lower, c.lower) << i;
        EXPECT_EQ(step.upper, c.upper) << i;
        EXPECT_EQ(step.next(), c.next) << i;
        EXPECT_EQ(step.more_coming, c.more) << i;
    }
}

TEST(ClipAnchor, Json) {
    ClipAnchor a{{"A", "B"}, "C", 500};
    EXPECT_EQ(ClipAnchor::decode(a.json()), a);
    EXPECT_EQ(ClipAnchor{}.json(), R"({"clips":[],"offset":0})");
    EXPECT_FALSE(ClipAnchor::decode("garbage"));
    EXPECT_FALSE(ClipAnchor::decode(R"({"clips":[]})"));
    EXPECT_FALSE(ClipAnchor::decode(R"({"offset":0})"));
    EXPECT_FALSE(ClipAnchor::decode(R"({"clips":[1],"offset":0})"));
    EXPECT_FALSE(ClipAnchor::decode(R"({"clips":[],"offset":0,"clip":4})"));
}

}  // namespace
}  // namespace clips
