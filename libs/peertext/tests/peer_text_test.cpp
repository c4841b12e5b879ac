#include "peertext/peer_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using peertext::safe_file_name;
using peertext::safe_text;

const std::string fffd = "\xEF\xBF\xBD";

std::string times(const std::string &text, int count) {
    std::string out;
    for (int i = 0; i < count; ++i) out += text;
    return out;
}

TEST(SafeText, ReplacesControlsAndRemovesDirectionSteering) {
    struct Case {
        std::string in, out;
    } cases[] = {
        {"Studio", "Studio"},
        {"", ""},
        {"Caf\u00E9 \u6771\u4EAC", "Caf\u00E9 \u6771\u4EAC"},      // é, 東京
        {"\u05E9\u05DC\u05D5\u05DD", "\u05E9\u05DC\u05D5\u05DD"},  // Hebrew stays as it is
        {"  ", "  "},                                              // nothing removed
        // Terminal escapes, the bell, NUL, DEL and C1 controls show as U+FFFD.
        {"Evil\x1b[31mRed\x1b[0m", "Evil" + fffd + "[31mRed" + fffd + "[0m"},
        {"ding\x07", "ding" + fffd},
        {std::string("nul\0byte", 8), "nul" + fffd + "byte"},
        {"del\x7f", "del" + fffd},
        {"c1\u009B2J", "c1" + fffd + "2J"},  // U+009B, the one-byte CSI
        // Line breaks and tabs become spaces.
        {"two\nlines\r\n", "two lines  "},
        {"tab\there", "tab here"},
        {"sep\u2028par\u2029", "sep par "},  // U+2028, U+2029
        {"nel\u0085", "nel "},               // U+0085
        // Overrides, embeddings, isolates and marks go, so the logical order shows.
        {"invoice\u202Efdp.exe", "invoicefdp.exe"},  // U+202E
        {"a\u202Ab\u202Bc\u202Cd\u202De", "abcde"},  // U+202A-U+202D
        {"\u2066x\u2067y\u2068z\u2069", "xyz"},      // U+2066-U+2069
        {"\u200F10 22", "10 22"},                    // U+200F
        {"\u200El\u061Cr", "lr"},                    // U+200E, U+061C
        // Joiners and other format characters are part of some scripts' spelling: kept.
        {"\u0915\u200D", "\u0915\u200D"},
        // Bytes that are no UTF-8 become U+FFFD, one per byte.
        {"a\xFF" + std::string("b"), "a" + fffd + "b"},
        {"\xC0\xAF", fffd + fffd},             // overlong "/"
        {"\xED\xA0\x80", fffd + fffd + fffd},  // a surrogate
        {"cut\xE6\x9D", "cut" + fffd + fffd},  // cut short
        // Nothing left to show: U+FFFD instead of an empty or blank name.
        {"\x1b\x07", fffd + fffd},
        {"\u202E", fffd},
        {" \t\u2066 ", fffd},
    };
    for (const auto &c : cases) {
        const std::string got = safe_text(c.in);
        EXPECT_EQ(got, c.out) << c.in;
        EXPECT_EQ(safe_text(got), got) << "not idempotent for " << c.in;
    }
}

TEST(SafeFileName, IsAlwaysOneValidName) {
    struct Case {
        std::string in, out;
    } cases[] = {
        {"report.pdf", "report.pdf"},
        {"ESC\x1b-BEL\x07-RLO\u202E-LRI\u2066.txt", "ESC" + fffd + "-BEL" + fffd + "-RLO-LRI.txt"},
        {"a/b", "a_b"},
        {"", "_"},
        {".", "_"},
        {"..", "_"},
        {"\u2066.\u2069", "_"},  // "." once the isolates are gone
        {"\u202E..", "_"},       // ".." once the override is gone
        {"\u200F", fffd},        // something is still named
        {".hidden", ".hidden"},
        {"-rf", "-rf"},  // a name, never an option: nothing to change
        {std::string(300, 'x'), std::string(255, 'x')},
        // Cut at a character boundary: 127 two-byte characters fit in 255 bytes, not 128.
        {times("\u00E9", 130), times("\u00E9", 127)},
        // 255 bytes that are no UTF-8 grow to three bytes each and are cut again.
        {std::string(255, '\xFF'), times(fffd, 85)},
    };
    for (const auto &c : cases) {
        const std::string got = safe_file_name(c.in);
        EXPECT_EQ(got, c.out) << c.in;
        EXPECT_EQ(safe_file_name(got), got) << "not idempotent for " << c.in;
        EXPECT_LE(got.size(), 255u);
        EXPECT_EQ(got.find('/'), std::string::npos);
    }
}

}  // namespace

TEST(Elided, KeepsShortTextsAndCutsLongOnesBetweenCharacters) {
    const std::string dots = "\xE2\x80\xA6";
    struct Case {
        std::string in;
        std::size_t limit;
        std::string out;
    } cases[] = {
        {"Studio", 6, "Studio"},
        {"Studio", 5, "Stud" + dots},
        {"", 3, ""},
        {"abc", 0, ""},
        {"abc", 1, dots},
        // Counted and cut by characters, whatever their length in bytes: 東京 and an emoji.
        {"\u6771\u4EAC\u6771", 3, "\u6771\u4EAC\u6771"},
        {"\u6771\u4EAC\u6771\u4EAC", 3, "\u6771\u4EAC" + dots},
        {"a\U0001F600\U0001F600b", 3, "a\U0001F600" + dots},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(peertext::elided(c.in, c.limit), c.out);
    }
    // A 60,000-character name keeps the first shown_name_limit - 1 characters.
    const std::string name = times("ab ", 20000);
    EXPECT_EQ(peertext::elided(name, peertext::shown_name_limit),
              name.substr(0, peertext::shown_name_limit - 1) + dots);
}
