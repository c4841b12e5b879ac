#include <gtest/gtest.h>

#include "clipboard.h"
#include "json_reader.h"

using clipboard::Clipboard;

namespace {

std::string read_error(const char *text) {
    auto value = json_reader::parse(text, json_reader::Duplicates::KeepLast);
    if (!value) return "json";
    auto clip = Clipboard::from_json(*value);
    return clip ? "" : clip.error();
}

}  // namespace

TEST(Clipboard, FromJson) {
    struct Case {
        const char *text;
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
    };
    for (const auto &c : cases) EXPECT_EQ(read_error(c.text), c.error) << c.text;

    auto value =
        json_reader::parse(R"({"formats":[{"mime":"x","data":"AA=="},{"data":"aGk=","mime":"text/plain"}]})");
    auto clip = Clipboard::from_json(*value);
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
