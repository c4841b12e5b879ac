#include "files/writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "mavrole_test/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using mavrole_test::read_file;
using mavrole_test::TempDir;
using mavrole_test::write_file;

std::vector<std::string> names_in(const fs::path &folder) {
    std::vector<std::string> names;
    for (const auto &item : fs::directory_iterator(folder)) names.push_back(item.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

files::FileWriter make(const fs::path &root, const std::string &relative, const std::string &bytes,
                       std::uint64_t nonce = 31) {
    auto writer = files::FileWriter::create(root, relative, bytes.size(), nonce);
    EXPECT_TRUE(writer) << writer.error();
    auto written = writer->write(reinterpret_cast<const std::uint8_t *>(bytes.data()), bytes.size());
    EXPECT_TRUE(written) << written.error();
    return std::move(*writer);
}

TEST(FilesWriter, WritesUnderHiddenNameThenRenames) {
    TempDir dir;
    auto writer = make(dir.path(), "docs/report.pdf", "hello");
    EXPECT_EQ(writer.temporary_path(), dir.path() / "docs" / ".report.pdf.1f.partial");
    EXPECT_EQ(names_in(dir.path() / "docs"), std::vector<std::string>{".report.pdf.1f.partial"});
    auto done = writer.finish();
    ASSERT_TRUE(done) << done.error();
    EXPECT_EQ(*done, dir.path() / "docs" / "report.pdf");
    EXPECT_EQ(writer.final_path(), *done);
    EXPECT_EQ(read_file(*done), "hello");
    EXPECT_EQ(names_in(dir.path() / "docs"), std::vector<std::string>{"report.pdf"});

    auto again = writer.finish();
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error(), "file already finished");
}

TEST(FilesWriter, EmptyFileFinishesAtOnce) {
    TempDir dir;
    auto writer = files::FileWriter::create(dir.path(), "empty", 0, 1);
    ASSERT_TRUE(writer) << writer.error();
    auto done = writer->finish();
    ASSERT_TRUE(done) << done.error();
    EXPECT_EQ(read_file(*done), "");
}

TEST(FilesWriter, ShortFileLeavesNothing) {
    TempDir dir;
    auto writer = files::FileWriter::create(dir.path(), "a.bin", 4, 2);
    ASSERT_TRUE(writer);
    const std::uint8_t bytes[3] = {1, 2, 3};
    ASSERT_TRUE(writer->write(bytes, 3));
    auto done = writer->finish();
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error(), "file shorter than announced");
    EXPECT_TRUE(names_in(dir.path()).empty());
}

TEST(FilesWriter, RefusesBytesBeyondAnnouncedSize) {
    TempDir dir;
    auto writer = files::FileWriter::create(dir.path(), "a.bin", 2, 2);
    ASSERT_TRUE(writer);
    const std::uint8_t bytes[3] = {1, 2, 3};
    auto written = writer->write(bytes, 3);
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error(), "file larger than announced");
}

TEST(FilesWriter, DroppingUnfinishedWriterRemovesTemporaryFile) {
    TempDir dir;
    {
        auto writer = make(dir.path(), "x/y.txt", "partial");
        auto moved = std::move(writer);
        EXPECT_EQ(names_in(dir.path() / "x").size(), 1u);
    }
    EXPECT_TRUE(names_in(dir.path() / "x").empty());
}

TEST(FilesWriter, SameNameTwiceGetsNumberedVariant) {
    TempDir dir;
    auto first = make(dir.path(), "report.pdf", "one", 1);
    auto second = make(dir.path(), "report.pdf", "two", 2);
    auto a = first.finish();
    auto b = second.finish();
    ASSERT_TRUE(a && b);
    EXPECT_EQ(*a, dir.path() / "report.pdf");
    EXPECT_EQ(*b, dir.path() / "report (1).pdf");
    EXPECT_EQ(read_file(*a), "one");
    EXPECT_EQ(read_file(*b), "two");
}

TEST(FilesWriter, NeverOverwritesExistingFiles) {
    // A file, a link and a folder that take the final name while the download runs.
    TempDir dir;
    TempDir outside;
    write_file(outside.path() / "secret", "keep");
    auto writer = make(dir.path(), "a.txt", "new");
    write_file(dir.path() / "a.txt", "old");
    fs::create_symlink(outside.path() / "secret", dir.path() / "a (1).txt");
    fs::create_directory(dir.path() / "a (2).txt");
    auto done = writer.finish();
    ASSERT_TRUE(done) << done.error();
    EXPECT_EQ(*done, dir.path() / "a (3).txt");
    EXPECT_EQ(read_file(dir.path() / "a.txt"), "old");
    EXPECT_EQ(read_file(outside.path() / "secret"), "keep");
    EXPECT_TRUE(fs::is_symlink(dir.path() / "a (1).txt"));
    EXPECT_TRUE(fs::is_empty(dir.path() / "a (2).txt"));
    EXPECT_EQ(read_file(*done), "new");
}

TEST(FilesWriter, LinksAreNeverFollowed) {
    TempDir dir;
    TempDir outside;
    // A link in place of a parent folder.
    fs::create_symlink(outside.path(), dir.path() / "sub");
    auto through_parent = files::FileWriter::create(dir.path(), "sub/evil.txt", 1, 1);
    EXPECT_FALSE(through_parent);
    // A link in place of the temporary file.
    fs::create_symlink(outside.path() / "planted", dir.path() / ".t.txt.5.partial");
    auto at_temporary = files::FileWriter::create(dir.path(), "t.txt", 1, 5);
    EXPECT_FALSE(at_temporary);
    // A link in place of the final file.
    write_file(outside.path() / "target", "keep");
    fs::create_symlink(outside.path() / "target", dir.path() / "f.txt");
    auto at_final = make(dir.path(), "f.txt", "z", 6);
    auto done = at_final.finish();
    ASSERT_TRUE(done) << done.error();
    EXPECT_EQ(*done, dir.path() / "f (1).txt");
    EXPECT_EQ(read_file(outside.path() / "target"), "keep");
    EXPECT_TRUE(names_in(outside.path()) == std::vector<std::string>{"target"});
}

TEST(FilesWriter, StalePartialsGoAndLiveOnesStay) {
    TempDir dir;
    // A live writer's partial, in this process or another, is locked and stays.
    auto live = make(dir.path(), "docs/live.txt", "abc", 0xbeef);
    write_file(dir.path() / ".dead.bin.ff.partial", "killed");
    write_file(dir.path() / "docs" / ".x.1.partial", "killed");
    write_file(dir.path() / "user.txt", "mine");
    fs::create_symlink(dir.path() / "user.txt", dir.path() / ".link.1.partial");
    fs::create_directory(dir.path() / ".dir.2.partial");
    files::remove_stale_partials(dir.path());
    EXPECT_EQ(names_in(dir.path()),
              (std::vector<std::string>{".dir.2.partial", ".link.1.partial", "docs", "user.txt"}));
    EXPECT_EQ(names_in(dir.path() / "docs"), std::vector<std::string>{".live.txt.beef.partial"});
    EXPECT_EQ(read_file(dir.path() / "user.txt"), "mine");
    auto done = live.finish();
    ASSERT_TRUE(done) << done.error();
    EXPECT_EQ(read_file(*done), "abc");
}

TEST(FilesWriter, RefusesUnsafeRelativePaths) {
    TempDir dir;
    for (std::string relative : {"", "../x", "a/../../x", "/etc/x", "a//b", "./a", "a/"}) {
        auto writer = files::FileWriter::create(dir.path() / "in", relative, 1, 1);
        ASSERT_FALSE(writer) << relative;
        EXPECT_EQ(writer.error(), "unsafe file name") << relative;
    }
    EXPECT_TRUE(names_in(dir.path()).empty());
}

}  // namespace
