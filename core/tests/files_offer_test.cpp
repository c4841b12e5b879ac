#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <string>
#include <vector>

#include "files/files.h"
#include "mavrole_test/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using files::Entry;
using mavrole_test::TempDir;
using mavrole_test::write_file;

Result<files::Offer> build(const std::vector<fs::path> &paths, std::uint32_t transfer = 9) {
    std::atomic<bool> cancel{false};
    std::vector<std::string> texts;
    for (const auto &p : paths) texts.push_back(p.string());
    return files::Offer::build_cancellable(transfer, texts, cancel);
}

std::string text_of(const std::vector<std::uint8_t> &bytes) {
    return std::string(bytes.begin(), bytes.end());
}

TEST(FilesOffer, OneFile) {
    TempDir dir;
    write_file(dir.path() / "note.txt", "hello");
    auto offer = build({dir.path() / "note.txt"});
    ASSERT_TRUE(offer) << offer.error();
    EXPECT_EQ(offer->manifest.encode(),
              R"({"transfer":9,"total_size":5,"entries":[{"path":"note.txt","size":5}]})");
    ASSERT_EQ(offer->sources.size(), 1u);
    EXPECT_EQ(offer->sources[0].path, (dir.path() / "note.txt").string());
    EXPECT_TRUE(offer->sources[0].modified.has_value());
}

TEST(FilesOffer, WalkIsDepthFirstInByteOrder) {
    TempDir dir;
    write_file(dir.path() / "docs" / "b", "bb");
    write_file(dir.path() / "docs" / "a", "a");
    write_file(dir.path() / "docs" / "B" / "z", "zzz");
    fs::create_directory(dir.path() / "docs" / "empty");
    write_file(dir.path() / "top.txt", "");
    auto offer = build({dir.path() / "top.txt", dir.path() / "docs/"});
    ASSERT_TRUE(offer) << offer.error();
    std::vector<Entry> expected = {
        {"top.txt", 0, false}, {"docs", 0, true},    {"docs/B", 0, true},     {"docs/B/z", 3, false},
        {"docs/a", 1, false},  {"docs/b", 2, false}, {"docs/empty", 0, true},
    };
    EXPECT_EQ(offer->manifest.entries, expected);
    EXPECT_EQ(offer->manifest.total_size, 6u);
    EXPECT_EQ(offer->sources[3].path, (dir.path() / "docs/B/z").string());
    EXPECT_FALSE(offer->sources[1].modified.has_value());
    EXPECT_TRUE(offer->manifest.validate());
    // The same unchanged tree gives the same offer.
    auto again = build({dir.path() / "top.txt", dir.path() / "docs/"});
    ASSERT_TRUE(again);
    EXPECT_EQ(again->manifest, offer->manifest);
    EXPECT_EQ(again->sources, offer->sources);
}

TEST(FilesOffer, LinksAndSpecialFilesAreLeftOut) {
    TempDir dir;
    TempDir outside;
    write_file(outside.path() / "secret", "s");
    write_file(dir.path() / "d" / "real", "r");
    fs::create_symlink(outside.path(), dir.path() / "d" / "to_folder");
    fs::create_symlink(outside.path() / "secret", dir.path() / "d" / "to_file");
    ASSERT_EQ(::mkfifo((dir.path() / "d" / "pipe").c_str(), 0600), 0);
    fs::create_symlink(outside.path(), dir.path() / "top_link");
    auto offer = build({dir.path() / "top_link", dir.path() / "d"});
    ASSERT_TRUE(offer) << offer.error();
    EXPECT_EQ(offer->manifest.entries, (std::vector<Entry>{{"d", 0, true}, {"d/real", 1, false}}));

    auto only_link = build({dir.path() / "top_link"});
    ASSERT_FALSE(only_link);
    EXPECT_EQ(only_link.error(), "no files to offer");
}

TEST(FilesOffer, BuildFailures) {
    TempDir dir;
    write_file(dir.path() / "f", "x");
    write_file(dir.path() / "bad" / "x\xFF", "x");
    struct Case {
        std::vector<std::string> paths;
        std::string error;
    };
    const std::vector<Case> cases = {
        {{}, "no files to offer"},
        {{"/"}, "unsupported file name: /"},
        {{(dir.path() / "..").string()}, "unsupported file name: " + (dir.path() / "..").string()},
        {{(dir.path() / "f").string(), "."}, "unsupported file name: ."},
        {{(dir.path() / "top\xFF").string()}, "unsupported file name: " + (dir.path() / "top\xFF").string()},
        {{(dir.path() / "bad").string()}, "unsupported file name"},
        {{(dir.path() / "missing").string()}, "No such file or directory"},
    };
    for (const auto &c : cases) {
        std::atomic<bool> cancel{false};
        auto offer = files::Offer::build_cancellable(1, c.paths, cancel);
        ASSERT_FALSE(offer) << c.error;
        EXPECT_EQ(offer.error(), c.error);
    }
}

TEST(FilesOffer, CancelFlagStopsTheWalk) {
    TempDir dir;
    for (int i = 0; i < 200; ++i) write_file(dir.path() / "d" / std::to_string(i), "x");
    std::atomic<bool> cancel{true};
    auto cancelled = files::Offer::build_cancellable(1, {(dir.path() / "d").string()}, cancel);
    ASSERT_FALSE(cancelled);
    EXPECT_EQ(cancelled.error(), "cancelled");

    // From another thread, as the main loop does it while a pool job walks.
    auto shared = std::make_shared<std::atomic<bool>>(false);
    auto job = std::async(std::launch::async, [shared, path = (dir.path() / "d").string()] {
        return files::Offer::build_cancellable(1, {path}, *shared);
    });
    shared->store(true);
    auto result = job.get();
    if (!result) {
        EXPECT_EQ(result.error(), "cancelled");
    }
}

TEST(FilesOffer, EntryLimit) {
    TempDir dir;
    // The folder itself plus 9,999 files: exactly the limit.
    fs::create_directory(dir.path() / "d");
    for (int i = 0; i < 9999; ++i) {
        int fd = ::open((dir.path() / "d" / std::to_string(i)).c_str(), O_CREAT | O_WRONLY, 0600);
        ASSERT_GE(fd, 0);
        ::close(fd);
    }
    auto full = build({dir.path() / "d"});
    ASSERT_TRUE(full) << full.error();
    EXPECT_EQ(full->manifest.entries.size(), 10000u);

    write_file(dir.path() / "extra", "");
    auto over = build({dir.path() / "d", dir.path() / "extra"});
    ASSERT_FALSE(over);
    EXPECT_EQ(over.error(), "too many files");

    // More than 10,000 names in one folder.
    write_file(dir.path() / "d" / "x1", "");
    write_file(dir.path() / "d" / "x2", "");
    auto listing = build({dir.path() / "d"});
    ASSERT_FALSE(listing);
    EXPECT_EQ(listing.error(), "too many files");
}

TEST(FilesOffer, DepthLimit) {
    TempDir dir;
    fs::path deepest = dir.path() / "top";
    for (int i = 0; i < 31; ++i) deepest /= "n";
    write_file(deepest / "f", "x");  // top/n/.../n/f with 31 n: depth 32
    auto ok = build({dir.path() / "top"});
    ASSERT_TRUE(ok) << ok.error();
    EXPECT_EQ(ok->manifest.entries.back().path.size(), std::string("top").size() + 31 * 2 + 2);

    write_file(deepest / "n" / "f", "x");  // depth 33
    auto deep = build({dir.path() / "top"});
    ASSERT_FALSE(deep);
    EXPECT_EQ(deep.error(), "folders nested too deep");
}

TEST(FilesOffer, OpenAndReadRange) {
    TempDir dir;
    write_file(dir.path() / "d" / "f", "0123456789");
    auto offer = build({dir.path() / "d"});
    ASSERT_TRUE(offer) << offer.error();
    auto opened = offer->open(1);
    ASSERT_TRUE(opened) << opened.error();
    EXPECT_EQ(opened->path, (dir.path() / "d" / "f").string());
    EXPECT_EQ(opened->size, 10u);

    auto middle = offer->read_range(1, 2, 3);
    ASSERT_TRUE(middle) << middle.error();
    EXPECT_EQ(text_of(*middle), "234");
    auto tail = offer->read_range(1, 7, 262144);
    ASSERT_TRUE(tail);
    EXPECT_EQ(text_of(*tail), "789");
    auto end = offer->read_range(1, 10, 5);
    ASSERT_TRUE(end);
    EXPECT_TRUE(end->empty());

    struct Case {
        std::size_t index;
        std::uint64_t offset;
        std::uint32_t length;
        std::string error;
    };
    const std::vector<Case> cases = {
        {1, 0, 0, "invalid file read size"}, {1, 0, 262145, "invalid file read size"},
        {2, 0, 1, "no such file"},           {0, 0, 1, "invalid file read"},
        {1, 11, 1, "invalid file read"},
    };
    for (const auto &c : cases) {
        auto read = offer->read_range(c.index, c.offset, c.length);
        ASSERT_FALSE(read) << c.error;
        EXPECT_EQ(read.error(), c.error);
    }
    EXPECT_EQ(offer->open(2).error(), "no such entry");
    EXPECT_EQ(offer->open(0).error(), "entry is a folder");
}

TEST(FilesOffer, ChangedFilesAreRefused) {
    TempDir dir;
    TempDir outside;
    const std::vector<std::string> names = {"grown", "touched", "linked", "piped", "removed"};
    for (const auto &name : names) write_file(dir.path() / name, "same");
    write_file(outside.path() / "other", "same");
    std::vector<fs::path> paths;
    for (const auto &name : names) paths.push_back(dir.path() / name);
    auto offer = build(paths);
    ASSERT_TRUE(offer) << offer.error();

    write_file(dir.path() / "grown", "same+");
    timespec times[2] = {{0, UTIME_OMIT}, {1000000000, 5}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (dir.path() / "touched").c_str(), times, 0), 0);
    // A link to a file of the same size and time still counts as changed.
    fs::remove(dir.path() / "linked");
    fs::create_symlink(outside.path() / "other", dir.path() / "linked");
    fs::remove(dir.path() / "piped");
    ASSERT_EQ(::mkfifo((dir.path() / "piped").c_str(), 0600), 0);
    fs::remove(dir.path() / "removed");

    for (std::size_t i = 0; i < 4; ++i) {
        auto opened = offer->open(i);
        ASSERT_FALSE(opened) << names[i];
        auto read = offer->read_range(i, 0, 4);
        ASSERT_FALSE(read) << names[i];
        if (names[i] != "linked") {
            EXPECT_EQ(opened.error(), "file changed since it was copied") << names[i];
            EXPECT_EQ(read.error(), "file changed since it was copied") << names[i];
        }
    }
    EXPECT_EQ(offer->open(4).error(), "No such file or directory");
    EXPECT_EQ(offer->read_range(4, 0, 1).error(), "No such file or directory");
}

}  // namespace
