#include "fake_leases.h"
#include "files/local_copy.h"
#include "lease_test.h"
#include "mavrole_test/temp_dir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <map>
#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;
using files::local_copy::CopyError;

using mavrole_test::read_file;

class LocalCopyTest : public fake_leases::LeaseTest {
protected:
    LocalCopyTest() : LeaseTest("mavrole-copy") {
        cache = temp.str();
        ::setenv("XDG_CACHE_HOME", cache.c_str(), 1);
        clip.id = "clip-9";
        clip.peer = "peer";
        clip.transfer = 3;
    }

    files::local_copy::CopyResult copy(std::function<bool()> cancelled = [] { return false; }) {
        auto lease = source->open(clip.peer, clip.transfer);
        return files::local_copy::fetch(clip, *lease, cancelled);
    }
    std::string pasted() const { return cache + "/mavrole/Pasted"; }

    std::string cache;
    clips::Clip clip;
};

TEST_F(LocalCopyTest, CopiesTheTreeAndAnswersTopLevelItems) {
    // Two files in a folder with no entry of its own, an empty file, a large one.
    clip.entries = {{"photos/a.jpg", 700000, false},
                    {"photos/deep/b.txt", 12, false},
                    {"empty", 0, false},
                    {"big.bin", 3u << 20, false}};
    auto result = copy();
    ASSERT_FALSE(result.error);
    const std::string folder = pasted() + "/clip-9";
    std::vector<std::string> want = {folder + "/photos", folder + "/empty", folder + "/big.bin"};
    EXPECT_EQ(result.items, want);
    EXPECT_EQ(read_file(folder + "/photos/a.jpg"), fake_leases::bytes(0, 0, 700000));
    EXPECT_EQ(read_file(folder + "/photos/deep/b.txt"), fake_leases::bytes(1, 0, 12));
    EXPECT_EQ(fs::file_size(folder + "/empty"), 0u);
    EXPECT_EQ(read_file(folder + "/big.bin"), fake_leases::bytes(3, 0, 3u << 20));
    EXPECT_EQ(fake_leases::closes(), std::vector<std::string>{"delivered"});

    // Private folders.
    for (const std::string &path : {cache + "/mavrole", pasted(), folder}) {
        struct stat st {};
        ASSERT_EQ(::lstat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 077, 0u) << path;
    }
}

// A pasted copy gets the mode any new file gets, so it is not made private where the
// original was not; only its folders are.
TEST_F(LocalCopyTest, FilesTakeTheProcessMask) {
    clip.entries = {{"doc.txt", 5, false}, {"dir/inner.txt", 3, false}};
    for (const mode_t mask : {022, 077, 002}) {
        fake_leases::reset();
        const mode_t before = ::umask(mask);
        const auto result = copy();
        ::umask(before);
        ASSERT_FALSE(result.error) << mask;
        for (const char *path : {"doc.txt", "dir/inner.txt"}) {
            struct stat st {};
            ASSERT_EQ(::lstat((pasted() + "/clip-9/" + path).c_str(), &st), 0) << path;
            EXPECT_EQ(st.st_mode & 07777, 0666 & ~mask) << path << " with mask 0" << std::oct << mask;
        }
    }
}

TEST_F(LocalCopyTest, FailuresLeaveNothingBehind) {
    struct Case {
        const char *name;
        int failing_entry;
        bool cancel;
        CopyError::Kind kind;
    } cases[] = {
        {"read fails", 1, false, CopyError::interrupted},
        {"cancelled", -1, true, CopyError::cancelled},
    };
    for (const auto &c : cases) {
        fake_leases::reset();
        clip.entries = {{"a", 10, false}, {"dir/b", 500000, false}};
        fake_leases::state().failing_entry = c.failing_entry;
        int asked = 0;
        auto result = copy([&] { return c.cancel && ++asked > 1; });
        ASSERT_TRUE(result.error) << c.name;
        EXPECT_EQ(result.error->kind, c.kind) << c.name;
        EXPECT_TRUE(result.items.empty()) << c.name;
        EXPECT_FALSE(fs::exists(pasted() + "/clip-9")) << c.name;
        EXPECT_EQ(fake_leases::closes(), std::vector<std::string>{"cancelled"}) << c.name;
    }
}

TEST_F(LocalCopyTest, ASecondCopyReplacesTheFirstAndLinksAreNotFollowed) {
    clip.entries = {{"old.txt", 5, false}};
    ASSERT_FALSE(copy().error);
    // A link planted where a file goes: replaced by the copy's own file, the target untouched.
    const std::string outside = cache + "/outside";
    std::ofstream(outside) << "keep";
    clip.entries = {{"new.txt", 5, false}};
    ASSERT_FALSE(copy().error);
    EXPECT_FALSE(fs::exists(pasted() + "/clip-9/old.txt"));
    EXPECT_TRUE(fs::exists(pasted() + "/clip-9/new.txt"));

    fs::create_symlink(outside, pasted() + "/clip-9/link");
    clip.entries = {{"link", 5, false}};
    ASSERT_FALSE(copy().error);
    EXPECT_FALSE(fs::is_symlink(pasted() + "/clip-9/link"));
    EXPECT_EQ(read_file(outside), "keep");

    // A clip id that is no plain name is refused.
    clip.id = "..";
    auto bad = copy();
    ASSERT_TRUE(bad.error);
    EXPECT_TRUE(fs::exists(pasted()));
}

TEST_F(LocalCopyTest, PeerChosenNamesAreWrittenCleanAndApart) {
    // ESC, BEL, U+202E and U+2066 in the offered names; two become the same name once
    // cleaned, one becomes "..".
    clip.entries = {{"in\x1b[7mbox/re\u202Efdp.exe", 10, false},
                    {"in\x1b[7mbox/refdp.exe", 11, false},
                    {"bell\x07\u2066.txt", 12, false},
                    {"\u202E..", 13, false}};
    auto result = copy();
    ASSERT_FALSE(result.error);
    const std::string folder = pasted() + "/clip-9";
    const std::string box = "in\uFFFD[7mbox", bell = "bell\uFFFD.txt";  // controls show as U+FFFD
    EXPECT_EQ(result.items,
              (std::vector<std::string>{folder + "/" + box, folder + "/" + bell, folder + "/_"}));
    std::map<std::string, std::string> written;
    for (const auto &e : fs::recursive_directory_iterator(folder))
        if (e.is_regular_file()) written[fs::relative(e.path(), folder)] = read_file(e.path());
    EXPECT_EQ(written, (std::map<std::string, std::string>{
                           {box + "/refdp.exe", fake_leases::bytes(0, 0, 10)},
                           {box + "/refdp (1).exe", fake_leases::bytes(1, 0, 11)},
                           {bell, fake_leases::bytes(2, 0, 12)},
                           {"_", fake_leases::bytes(3, 0, 13)},
                       }));
}

TEST_F(LocalCopyTest, ACopyThatDoesNotFitFailsAtOnceAndWritesNothing) {
    using files::local_copy::Space;
    // 3 MiB and 1 MiB in whole 4 KiB blocks, the copy folder's block, and a margin of a
    // twentieth of a 64 MiB file system.
    clip.entries = {{"a", 3u << 20, false}, {"d/b", (1u << 20) - 10, false}};
    const std::uint64_t needed = 4096 + (3u << 20) + (1u << 20) + (64u << 20) / 20;
    struct Case {
        std::uint64_t free_bytes;
        std::optional<std::uint64_t> free_files;
        bool fits;
    } cases[] = {
        {needed, std::nullopt, true},
        {needed - 1, std::nullopt, false},
        {needed, 2, false},  // room for the bytes, not for both files
        {needed, 3, true},
    };
    for (const Case &c : cases) {
        fake_leases::reset();
        auto lease = source->open(clip.peer, clip.transfer);
        auto probe = [&](const std::string &folder) {
            EXPECT_EQ(folder, pasted());
            return std::optional<Space>(Space{c.free_bytes, 4096, 64u << 20, c.free_files});
        };
        auto result = files::local_copy::fetch(
            clip, *lease, [] { return false; }, probe);
        if (c.fits) {
            EXPECT_FALSE(result.error) << c.free_bytes;
            continue;
        }
        ASSERT_TRUE(result.error);
        EXPECT_EQ(*result.error, (CopyError{CopyError::no_space, ENOSPC, needed, c.free_bytes}));
        EXPECT_FALSE(fs::exists(pasted() + "/clip-9"));
        EXPECT_EQ(fake_leases::state().most_reads_running, 0);  // not one byte asked for
        EXPECT_EQ(fake_leases::closes(), std::vector<std::string>{"cancelled"});
    }

    // The real file system's free space: an exbibyte announced is refused before any read.
    fake_leases::reset();
    clip.entries = {{"huge", 1ull << 60, false}};
    auto result = copy();
    ASSERT_TRUE(result.error);
    EXPECT_EQ(result.error->kind, CopyError::no_space);
    EXPECT_GT(result.error->available, 0u);
    EXPECT_FALSE(fs::exists(pasted() + "/clip-9"));
    EXPECT_EQ(fake_leases::state().most_reads_running, 0);
}

TEST_F(LocalCopyTest, PruneKeepsOnlyTheNamedCopies) {
    clip.entries = {{"x", 1, false}};
    for (std::string id : {"one", "two", "three"}) {
        clip.id = id;
        ASSERT_FALSE(copy().error);
    }
    std::ofstream(pasted() + "/stray-file") << "x";
    fs::create_symlink(cache, pasted() + "/stray-link");
    files::local_copy::prune({"one", "three"});
    std::set<std::string> left;
    for (const auto &e : fs::directory_iterator(pasted())) left.insert(e.path().filename().string());
    EXPECT_EQ(left, (std::set<std::string>{"one", "three"}));
    EXPECT_TRUE(fs::exists(cache + "/mavrole"));  // the link's target stays
}

TEST_F(LocalCopyTest, AFolderOpenToOthersIsNotUsed) {
    fs::create_directories(pasted());
    ::chmod(pasted().c_str(), 0755);
    EXPECT_FALSE(files::local_copy::root());
    clip.entries = {{"x", 1, false}};
    EXPECT_TRUE(copy().error);
    EXPECT_EQ(fake_leases::closes(), std::vector<std::string>{"cancelled"});
}

}  // namespace
