#include "files/names.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "mavrole_test/temp_dir.h"

namespace {

using mavrole_test::TempDir;
using mavrole_test::write_file;

TEST(FilesNames, SanitizeNameTable) {
    struct Case {
        std::string input;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"a:b?.txt", "a_b_.txt"},
        {"con.txt", "_con.txt"},
        {"Lpt3", "_Lpt3"},
        {"COM\xC2\xB9.log", "_COM\xC2\xB9.log"},
        {"lpt\xC2\xB3", "_lpt\xC2\xB3"},
        {"CLOCK$", "_CLOCK$"},
        {"conout$.x.y", "_conout$.x.y"},
        {"Nul", "_Nul"},
        {"name . .", "name"},
        {"...", "_"},
        {std::string("\x01\x1f\x7f\xC2\x80\xC2\x9F", 7), "_"},
        {std::string("a\0b", 3), "ab"},
        {"COM", "COM"},
        {"console", "console"},
        {"lpt", "lpt"},
        {"COM10", "COM10"},
        {"<>:\"|?*\\/", "_________"},
        {"..", "_"},
        {".", "_"},
        {".hidden", ".hidden"},
        {"caf\xC3\xA9 menu", "caf\xC3\xA9 menu"},
        {"bad\xFF", "bad_"},
        {" lead", " lead"},
        // Direction embeddings, overrides, isolates and marks would make the name read
        // otherwise than it is ("invoiceexe.pdf").
        {"invoice\u202Efdp.exe", "invoicefdp.exe"},
        {"\u202A\u202B\u202C\u202Da", "a"},
        {"\u2066b\u2067\u2068\u2069", "b"},
        {"\u200Ec\u200F\u061C", "c"},
        {"\u202E", "_"},
        {"\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D.txt", "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D.txt"},
    };
    for (const auto &c : cases) EXPECT_EQ(files::sanitize_name(c.input), c.expected) << c.input;
}

TEST(FilesNames, SanitizePathTable) {
    const std::vector<std::string> refused = {
        "",
        "/",
        "/etc/passwd",
        "a/",
        "a//b",
        "./a",
        "a/./b",
        "..",
        "../a",
        "a/../../b",
        "a/..",
        std::string(1025, 'x'),
        "a/" + std::string(1023, 'x'),
    };
    for (const auto &path : refused) EXPECT_EQ(files::sanitize(path), std::nullopt) << path;

    struct Case {
        std::string input;
        std::string expected;
    };
    const std::vector<Case> accepted = {
        {"dir/aux.c", "dir/_aux.c"},
        {"a\\..\\b", "a_.._b"},
        {"...", "_"},
        {"a/.../b", "a/_/b"},
        {std::string("x\0y/z", 5), "xy/z"},
        {"tab\there", "tabhere"},
        {std::string(1024, 'x'), std::string(1024, 'x')},
    };
    for (const auto &c : accepted) EXPECT_EQ(files::sanitize(c.input), c.expected) << c.input;
}

TEST(FilesNames, UniqueChildNumbersClashes) {
    TempDir dir;
    EXPECT_EQ(files::unique_child(dir.path(), "report.pdf"), dir.path() / "report.pdf");
    struct Case {
        std::string name;
        std::string first;
        std::string second;
    };
    const std::vector<Case> cases = {
        {"report.pdf", "report (1).pdf", "report (2).pdf"},
        {"archive.tar.gz", "archive.tar (1).gz", "archive.tar (2).gz"},
        {".profile", ".profile (1)", ".profile (2)"},
        {"plain", "plain (1)", "plain (2)"},
    };
    int fd = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(fd, 0);
    for (const auto &c : cases) {
        write_file(dir.path() / c.name, "x");
        EXPECT_EQ(files::unique_child(dir.path(), c.name), dir.path() / c.first);
        EXPECT_EQ(files::unique_child_at(fd, c.name), c.first);
        write_file(dir.path() / c.first, "x");
        EXPECT_EQ(files::unique_child(dir.path(), c.name), dir.path() / c.second);
        EXPECT_EQ(files::unique_child_at(fd, c.name), c.second);
    }
    ::close(fd);
}

TEST(FilesNames, UniqueChildCountsDanglingLinksAsTaken) {
    TempDir dir;
    std::filesystem::create_symlink(dir.path() / "nowhere", dir.path() / "a.txt");
    EXPECT_EQ(files::unique_child(dir.path(), "a.txt"), dir.path() / "a (1).txt");
}

TEST(FilesNames, ParseUriList) {
    std::string text = "# copied\r\n"
                       "file:///home/me/My%20File.txt\r\n"
                       "  file://localhost/tmp/a%2fb%2Fc  \n"
                       "\n"
                       "file://otherhost/tmp/x\n"
                       "http://example.com/x\n"
                       "FILE:///tmp/upper\n"
                       "file:///tmp/bad%zz\n"
                       "file:///tmp/short%4\n"
                       "file:///tmp/invalid%FF\n"
                       "file:///tmp/last";
    std::vector<std::string> expected = {"/home/me/My File.txt", "/tmp/a/b/c", "/tmp/last"};
    EXPECT_EQ(files::parse_uri_list(text), expected);
    EXPECT_TRUE(files::parse_uri_list("").empty());
    EXPECT_TRUE(files::parse_uri_list("file://").empty());
}

}  // namespace
