#include <gtest/gtest.h>

#include "clipboard.h"

using clipboard::Clipboard;

namespace {

std::string read_error(std::string_view text) {
    auto clip = Clipboard::from_json_text(text);
    return clip ? "" : clip.error();
}

// What the caller's thread answers: the same, without decoding.
std::string check_error(std::string_view text) {
    auto checked = Clipboard::check_json_text(text);
    return checked ? "" : checked.error();
}

std::string base64_of(std::size_t bytes) {
    return clipboard::base64_encode(std::vector<std::uint8_t>(bytes, 0xA7));
}

}  // namespace

TEST(Clipboard, FromJsonText) {
    struct Case {
        std::string text;
        const char *error;
    } cases[] = {
        {R"({"formats":[]})", ""},
        {R"({"formats":[{"mime":"text/plain","data":"aGk="}],"extra":1})", ""},
        {R"({"formats":[{"mime":"a","data":""}]})", ""},
        {R"({"formats":{}})", "clipboard JSON needs a \"formats\" array"},
        {R"([])", "clipboard JSON needs a \"formats\" array"},
        {R"({"formats":[{"mime":5}]})", "clipboard format needs \"mime\""},
        {R"({"formats":[7]})", "clipboard format needs \"mime\""},
        {R"({"formats":[{"mime":"a"}]})", "clipboard format needs \"data\""},
        {R"({"formats":[{"mime":"a","data":"aGk"}]})", "clipboard data is not base64"},
        {R"({"formats":[{"mime":"a","data":"aG k="}]})", "clipboard data is not base64"},
        {R"({"formats":[{"mime":"a","data":"aGl="}]})", "clipboard data is not base64"},
        {R"({"formats":[{"mime":"a","data":"a==="}]})", "clipboard data is not base64"},
        {R"({"formats":[{"mime":"a","data":"aGk=aGk="}]})", "clipboard data is not base64"},
        {R"({"formats":[{"mime":"","data":""}]})", "invalid clipboard MIME type"},
        {"{\"formats\":[{\"mime\":\"t\xc3\xa9\",\"data\":\"\"}]}", "invalid clipboard MIME type"},
        // The first failing format decides.
        {R"({"formats":[{"mime":"a","data":"!"},{"data":""}]})", "clipboard data is not base64"},
        {R"({"formats":[{"mime":"a","data":""},{"mime":[],"data":""}]})", "clipboard format needs \"mime\""},
        // Only the document's own "formats" counts, and of repeated members the last.
        {R"({"x":{"formats":[]}})", "clipboard JSON needs a \"formats\" array"},
        {R"({"formats":[7],"formats":[]})", ""},
        {R"({"formats":[],"formats":{"a":[]}})", "clipboard JSON needs a \"formats\" array"},
        {R"({"formats":[],"formats":null})", "clipboard JSON needs a \"formats\" array"},
        {R"({"formats":[{"mime":"a","data":"!","data":"AA==","x":{"data":7}}]})", ""},
        {R"({"formats":[{"mime":"a","mime":{},"data":""}]})", "clipboard format needs \"mime\""},
        // The text as a whole comes first: invalid JSON after a bad format is invalid JSON.
        {R"({"formats":[{"mime":"a"}]} x)", "invalid JSON"},
        {"{\"formats\":[],\"x\":\"\xff\"}", "clipboard JSON is not UTF-8"},
        {std::string(65, '[') + std::string(65, ']'), "JSON nested too deep"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(read_error(c.text), c.error) << c.text;
        EXPECT_EQ(check_error(c.text), c.error) << c.text;
    }
    std::string many = R"({"formats":[],"x":[)";
    for (int i = 0; i < 1'000'000; ++i) many += "0,";
    many.back() = ']';
    EXPECT_EQ(read_error(many + "}"), "JSON has too many values");
    EXPECT_EQ(check_error(many + "}"), "JSON has too many values");

    auto clip = Clipboard::from_json_text(
        R"({"formats":[{"mime":"x","data":"AA=="},{"data":"aGk=","mime":"text/plain"}]})");
    ASSERT_TRUE(clip.ok());
    ASSERT_EQ(clip->formats.size(), 2u);
    EXPECT_EQ(clip->formats[0].data, std::vector<std::uint8_t>{0});
    EXPECT_EQ(clip->formats[1].mime, "text/plain");
    EXPECT_EQ(clip->to_json().dump(), R"([{"data":"AA==","mime":"x"},{"data":"aGk=","mime":"text/plain"}])");
}

TEST(Clipboard, CheckAnswersAsTheReaderForLongStrings) {
    // Long base64 strings are not parsed on the caller's thread; everything the reader
    // refuses about them is still refused there, with the reader's words.
    const std::string big = base64_of(3000);     // 4,000 characters, no padding
    const std::string padded = base64_of(3001);  // ends in "=="
    std::string bad_bits = base64_of(3002);      // ends in "="
    bad_bits[bad_bits.size() - 2] = 'B';         // bits beyond the last byte set
    std::string spaced = big;
    spaced[1000] = ' ';
    std::string escaped = big;
    escaped.replace(100, 1, R"(\/)");  // one "/" written with an escape
    const std::string long_name(300, 'M');
    const auto doc = [](const std::string &mime, const std::string &data) {
        return R"({"formats":[{"mime":")" + mime + R"(","data":")" + data + R"("}]})";
    };
    struct Case {
        std::string text;
        const char *error;
    } cases[] = {
        {doc("image/png", big), ""},
        {doc("image/png", padded), ""},
        {doc("image/png", escaped), ""},
        {doc("image/png", big.substr(1)), "clipboard data is not base64"},
        {doc("image/png", big + "==="), "clipboard data is not base64"},
        {doc("image/png", bad_bits), "clipboard data is not base64"},
        {doc("image/png", spaced), "clipboard data is not base64"},
        {doc("image/png", big + R"(\u0041)"), "clipboard data is not base64"},
        {doc("image/png", big + R"(\u0041AAA)"), ""},
        {doc("image/png", big + "\n"), "invalid JSON"},
        {doc("image/png", big + "\xff"), "clipboard JSON is not UTF-8"},
        {doc(long_name, big), "invalid clipboard MIME type"},
        {doc(long_name, "!"), "clipboard data is not base64"},
        {R"({"formats":[{"mime":"a","data":")" + big + R"("]}]})", "invalid JSON"},
        {R"({"formats":[{"mime":"a","data":")" + big, "invalid JSON"},
        {R"({"formats":[{"mime":"a","data":")" + big + R"("x}]})", "invalid JSON"},
        {R"({"formats":[")" + big + R"("]})", "clipboard format needs \"mime\""},
        {R"({"formats":[{"mime":"a","data":[")" + big + R"("]}]})", "clipboard format needs \"data\""},
        {R"({"formats":[{"mime":"a","data":")" + big + R"(","data":"!"}]})", "clipboard data is not base64"},
        {R"({")" + long_name + R"(":")" + big + R"(","formats":[{"mime":"a","data":")" + big + R"("}]})", ""},
        {R"({"x":")" + big + R"(","formats":[{"mime":"a","data":")" + big + R"("}],"formats":{}})",
         "clipboard JSON needs a \"formats\" array"},
        {R"({"formats":[{"mime":"a\"","data":")" + big + R"("}],"y":"\\"})", ""},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(read_error(c.text), c.error) << c.text.substr(0, 120);
        EXPECT_EQ(check_error(c.text), c.error) << c.text.substr(0, 120);
    }

    // The sizes come from the lengths: exactly 8 MiB passes, one byte more fails, and an
    // 11 MB document of 8 MiB and a bit is refused without decoding it.
    const std::size_t limit = 8388608 - 2 - 6 - 1;
    EXPECT_EQ(check_error(doc("a", base64_of(limit))), "");
    EXPECT_EQ(check_error(doc("a", base64_of(limit + 1))), "clipboard is larger than 8 MiB");
    EXPECT_EQ(check_error(R"({"formats":[{"mime":"b","data":")" + base64_of(4'400'000) +
                          R"("},{"mime":"a","data":")" + base64_of(4'000'000) + R"("}]})"),
              "clipboard is larger than 8 MiB");
    std::string many = R"({"formats":[)";
    for (int i = 0; i < 17; ++i)
        many += (i ? "," : "") + std::string(R"({"mime":"m","data":")") + big + "\"}";
    EXPECT_EQ(check_error(many + "]}"), "too many clipboard formats");
    EXPECT_EQ(read_error(many + "]}"), "too many clipboard formats");
}

TEST(Clipboard, Limits) {
    Clipboard clip;
    for (int i = 0; i < 16; ++i) clip.formats.push_back({"m", {}});
    EXPECT_TRUE(clip.validate().ok());
    clip.formats.push_back({"m", {}});
    EXPECT_EQ(clip.validate().error(), "too many clipboard formats");

    Clipboard mime{{{std::string(128, 'm'), {}}}};
    EXPECT_TRUE(mime.validate().ok());
    mime.formats[0].mime += "m";
    EXPECT_EQ(mime.validate().error(), "invalid clipboard MIME type");

    // 2 + 6 + 1 + data: exactly 8 MiB passes, one byte more fails.
    Clipboard big{{{"m", std::vector<std::uint8_t>(8388608 - 9)}}};
    EXPECT_EQ(big.encoded_size(), 8388608u);
    EXPECT_TRUE(big.validate().ok());
    big.formats[0].data.push_back(0);
    EXPECT_EQ(big.validate().error(), "clipboard is larger than 8 MiB");
}

TEST(Clipboard, EventTextIsWhatRenderWrites) {
    // Escapes, invalid UTF-8 from the peer, no formats, several, and bytes of every value.
    std::vector<std::uint8_t> every(1000);
    for (std::size_t i = 0; i < every.size(); ++i) every[i] = static_cast<std::uint8_t>(i * 7);
    const Clipboard clips[] = {
        {},
        {{{"text/plain;charset=utf-8", {'h', 'i'}}}},
        {{{"a\"b\\c\n\xff", every}, {"image/png", {}}, {"x", {0}}}},
    };
    for (const auto &clip : clips)
        for (const std::string peer : {"", "peer-1", "p\"\x01\xc3"})
            EXPECT_EQ(
                clipboard::clipboard_event_text(peer, clip),
                events::render(Json{{"event", "clipboard"}, {"peer_id", peer}, {"formats", clip.to_json()}}));
}
