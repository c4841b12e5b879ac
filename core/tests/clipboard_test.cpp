#include <gtest/gtest.h>

#include "clipboard.h"

using clipboard::Clipboard;

namespace {

std::string read_error(std::string_view text) {
    auto clip = Clipboard::from_json_text(text);
    return clip ? "" : clip.error();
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
    for (const auto &c : cases) EXPECT_EQ(read_error(c.text), c.error) << c.text;
    std::string many = R"({"formats":[],"x":[)";
    for (int i = 0; i < 1'000'000; ++i) many += "0,";
    many.back() = ']';
    EXPECT_EQ(read_error(many + "}"), "JSON has too many values");

    auto clip = Clipboard::from_json_text(
        R"({"formats":[{"mime":"x","data":"AA=="},{"data":"aGk=","mime":"text/plain"}]})");
    ASSERT_TRUE(clip.ok());
    ASSERT_EQ(clip->formats.size(), 2u);
    EXPECT_EQ(clip->formats[0].data, std::vector<std::uint8_t>{0});
    EXPECT_EQ(clip->formats[1].mime, "text/plain");
    EXPECT_EQ(clip->to_json().dump(), R"([{"data":"AA==","mime":"x"},{"data":"aGk=","mime":"text/plain"}])");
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
