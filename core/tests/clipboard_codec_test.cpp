#include <gtest/gtest.h>

#include "clipboard.h"
#include "clipboard_sizes.h"

using clipboard::Clipboard;
using Bytes = std::vector<std::uint8_t>;
using clipboard_test::of_encoded_size;

namespace {

Bytes bytes(std::initializer_list<int> values) {
    Bytes out;
    for (int v : values) out.push_back(static_cast<std::uint8_t>(v));
    return out;
}

Bytes append(Bytes a, const std::string &text) {
    a.insert(a.end(), text.begin(), text.end());
    return a;
}

}  // namespace

TEST(ClipboardCodec, BinaryFormRoundTrips) {
    Clipboard clip{{{"text/plain", {'h', 'i'}}, {"image/png", {}}, {"x", Bytes(300, 7)}}};
    Bytes encoded = clip.encode();
    Bytes expected = append(bytes({0, 3, 0, 10}), "text/plain");
    for (int b : std::initializer_list<int>{0, 0, 0, 2, 'h', 'i', 0, 9})
        expected.push_back(static_cast<std::uint8_t>(b));
    expected = append(expected, "image/png");
    for (int b : std::initializer_list<int>{0, 0, 0, 0, 0, 1, 'x', 0, 0, 1, 44})
        expected.push_back(static_cast<std::uint8_t>(b));
    expected.insert(expected.end(), 300, 7);
    EXPECT_EQ(encoded, expected);
    EXPECT_EQ(encoded.size(), clip.encoded_size());

    auto decoded = Clipboard::decode(encoded);
    ASSERT_TRUE(decoded.ok()) << decoded.error();
    EXPECT_EQ(*decoded, clip);
    EXPECT_EQ(Clipboard{}.encode(), bytes({0, 0}));
    EXPECT_TRUE(Clipboard::decode(bytes({0, 0})).ok());
}

TEST(ClipboardCodec, DecodeFaults) {
    struct Case {
        Bytes input;
        const char *error;
    } cases[] = {
        {bytes({}), "truncated clipboard"},
        {bytes({0}), "truncated clipboard"},
        {bytes({0, 17}), "too many clipboard formats"},
        {bytes({0, 1}), "truncated clipboard"},
        {bytes({0, 1, 0}), "truncated clipboard"},
        {bytes({0, 1, 0, 5, 'a', 'b'}), "truncated clipboard"},
        {bytes({0, 1, 0, 1, 0xFF, 0, 0, 0, 0}), "clipboard MIME type is not UTF-8"},
        {bytes({0, 1, 0, 1, 'a', 0, 0, 0}), "truncated clipboard"},
        {bytes({0, 1, 0, 1, 'a', 0, 0, 0, 10, 1, 2, 3}), "truncated clipboard"},
        {bytes({0, 1, 0, 1, 'a', 0, 0, 0, 1, 1, 9}), "clipboard has trailing bytes"},
        {bytes({0, 0, 0}), "clipboard has trailing bytes"},
        // Valid UTF-8 but not ASCII, and an empty type: refused by validation.
        {bytes({0, 1, 0, 2, 0xC3, 0xA9, 0, 0, 0, 0}), "invalid clipboard MIME type"},
        {bytes({0, 1, 0, 0, 0, 0, 0, 0}), "invalid clipboard MIME type"},
    };
    for (const auto &c : cases) {
        auto decoded = Clipboard::decode(c.input);
        ASSERT_FALSE(decoded.ok()) << c.error;
        EXPECT_EQ(decoded.error(), c.error);
    }
}

TEST(ClipboardCodec, LimitsCountTheEncodedSize) {
    const std::size_t limit = 8'388'608;
    EXPECT_TRUE(of_encoded_size(limit).validate().ok());
    auto over = of_encoded_size(limit + 1);
    ASSERT_FALSE(over.validate().ok());
    EXPECT_EQ(over.validate().error(), "clipboard is larger than 8 MiB");
    auto decoded = Clipboard::decode(over.encode());
    ASSERT_FALSE(decoded.ok());
    EXPECT_EQ(decoded.error(), "clipboard is larger than 8 MiB");

    Clipboard sixteen, seventeen;
    for (int i = 0; i < 16; ++i) sixteen.formats.push_back({"m" + std::to_string(i), {}});
    seventeen = sixteen;
    seventeen.formats.push_back({"m16", {}});
    EXPECT_TRUE(Clipboard::decode(sixteen.encode()).ok());
    EXPECT_EQ(seventeen.validate().error(), "too many clipboard formats");
    EXPECT_EQ(Clipboard::decode(seventeen.encode()).error(), "too many clipboard formats");
    EXPECT_TRUE((Clipboard{{{std::string(128, 'm'), {}}}}).validate().ok());
    EXPECT_EQ((Clipboard{{{std::string(129, 'm'), {}}}}).validate().error(), "invalid clipboard MIME type");
}

TEST(ClipboardCodec, SnapshotHashAndMimeEssence) {
    EXPECT_EQ(clipboard::snapshot_hash(bytes({1, 2})), clipboard::snapshot_hash(bytes({1, 2})));
    EXPECT_NE(clipboard::snapshot_hash(bytes({1, 2})), clipboard::snapshot_hash(bytes({1, 3})));
    struct Case {
        const char *mime;
        const char *essence;
    } cases[] = {
        {"text/uri-list", "text/uri-list"},
        {"TEXT/URI-LIST", "text/uri-list"},
        {"text/uri-list;charset=utf-8", "text/uri-list"},
        {" Text/Uri-List ; x=y", "text/uri-list"},
        {"text/uri-listx", "text/uri-listx"},
        {"", ""},
    };
    for (const auto &c : cases) EXPECT_EQ(clipboard::mime_essence(c.mime), c.essence) << c.mime;
}
