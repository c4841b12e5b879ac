#include <gtest/gtest.h>

#include <cmath>

#include <nlohmann/json.hpp>

#include "model/settings.h"

using namespace model;

namespace {

AppSettings read(const char *text) {
    auto s = read_settings(text);
    EXPECT_TRUE(s.has_value()) << text;
    return s.value_or(AppSettings{});
}

}  // namespace

TEST(Settings, EmptyObjectAndNonObjectsGiveDefaults) {
    AppSettings s = read("{}");
    EXPECT_EQ(s, AppSettings{});
    EXPECT_TRUE(s.sharing);
    EXPECT_FALSE(s.clipboard);
    EXPECT_DOUBLE_EQ(s.switchDelay, 0.15);
    EXPECT_TRUE(s.cornerGuard);
    EXPECT_FALSE(s.pauseInFullscreen);
    EXPECT_TRUE(s.pairedOnly);
    EXPECT_EQ(s.modifierMap,
              (ModifierMap{ModifierTarget::control, ModifierTarget::command, ModifierTarget::option}));
    EXPECT_TRUE(s.hideCursorOnLeave);
    EXPECT_TRUE(s.switchHotkeys);
    EXPECT_EQ(s.switchModifiers, SwitchModifiers::controlAltShift);
    EXPECT_TRUE(s.keepAwake);
    EXPECT_FALSE(s.lockSync);
    EXPECT_TRUE(s.manualAddresses.empty());
    EXPECT_TRUE(s.peerInput.empty());
    EXPECT_EQ(s.language, AppLanguage::system);
    EXPECT_EQ(s.theme, AppTheme::system);
    EXPECT_FALSE(s.diagnostics.has_value());
    for (const char *bad : {"", "[]", "null", "3", "\"x\"", "{", "{\"sharing\":"})
        EXPECT_FALSE(read_settings(bad)) << bad;
}

TEST(Settings, MembersAreReadOneByOne) {
    // Each row: a document and what must differ from the defaults after reading it.
    struct Row {
        const char *json;
        std::function<void(AppSettings &)> expect;
    };
    const Row rows[] = {
        {R"({"sharing":false,"clipboard":true,"cornerGuard":false,"pauseInFullscreen":true,"pairedOnly":false,
            "hideCursorOnLeave":false,"switchHotkeys":false,"keepAwake":false,"lockSync":true})",
         [](AppSettings &s) {
             s.sharing = false, s.clipboard = true, s.cornerGuard = false, s.pauseInFullscreen = true;
             s.pairedOnly = false, s.hideCursorOnLeave = false, s.switchHotkeys = false, s.keepAwake = false;
             s.lockSync = true;
         }},
        // Wrong types and unknown words fall back member by member; the good member stays.
        {R"({"sharing":"no","clipboard":1,"theme":"purple","language":"fr","switchModifiers":7,"lockSync":true})",
         [](AppSettings &s) { s.lockSync = true; }},
        {R"({"sharing":null,"diagnostics":null})", [](AppSettings &) {}},
        {R"({"switchDelay":-1})", [](AppSettings &s) { s.switchDelay = 0; }},
        {R"({"switchDelay":5})", [](AppSettings &s) { s.switchDelay = 2; }},
        {R"({"switchDelay":"0.5"})", [](AppSettings &) {}},
        {R"({"switchDelay":0.4})", [](AppSettings &s) { s.switchDelay = 0.4; }},
        {R"({"switchDelay":1})", [](AppSettings &s) { s.switchDelay = 1; }},
        {R"({"shortcutRemap":false})",
         [](AppSettings &s) {
             s.modifierMap = {ModifierTarget::command, ModifierTarget::control, ModifierTarget::option};
         }},
        {R"({"shortcutRemap":true})", [](AppSettings &) {}},
        {R"({"shortcutRemap":"no"})", [](AppSettings &) {}},
        // An empty object counts as present: the legacy member is not consulted.
        {R"({"shortcutRemap":false,"modifierMap":{}})", [](AppSettings &) {}},
        {R"({"shortcutRemap":false,"modifierMap":[]})",
         [](AppSettings &s) {
             s.modifierMap = {ModifierTarget::command, ModifierTarget::control, ModifierTarget::option};
         }},
        {R"({"modifierMap":{"super":"hyper","control":"none","alt":"shift"}})",
         [](AppSettings &s) {
             s.modifierMap = {ModifierTarget::control, ModifierTarget::none, ModifierTarget::shift};
         }},
        {R"({"modifierMap":{"super":"super"}})",
         [](AppSettings &s) { s.modifierMap.windows = ModifierTarget::command; }},
        {R"({"switchModifiers":"controlOption","theme":"dark","language":"ja-JP"})",
         [](AppSettings &s) {
             s.switchModifiers = SwitchModifiers::controlAlt, s.theme = AppTheme::dark;
             s.language = AppLanguage::japanese;
         }},
        {R"({"manualAddresses":["10.0.0.1",7,"host.local",null]})",
         [](AppSettings &s) {
             s.manualAddresses = {"10.0.0.1", "host.local"};
         }},
        {R"({"manualAddresses":"10.0.0.1"})", [](AppSettings &) {}},
        {R"({"peerInput":{"a":{"pointerSpeed":10},"b":3,"c":{"scrollSpeed":0.1,"invertScroll":true},"d":{"pointerSpeed":"x","scrollSpeed":null}}})",
         [](AppSettings &s) {
             s.peerInput["a"] = {4.0, 1.0, false};
             s.peerInput["c"] = {1.0, 0.25, true};
             s.peerInput["d"] = {};
         }},
        {R"({"peerInput":[1,2]})", [](AppSettings &) {}},
        {R"({"diagnostics":false})", [](AppSettings &s) { s.diagnostics = false; }},
        {R"({"diagnostics":"yes"})", [](AppSettings &) {}},
        {R"({"unknown":{"deep":[1,2,3]},"sharing":false})", [](AppSettings &s) { s.sharing = false; }},
    };
    for (const Row &row : rows) {
        AppSettings expected;
        row.expect(expected);
        EXPECT_EQ(read(row.json), expected) << row.json;
    }
}

TEST(Settings, WritingRoundTripsAndDropsLegacyMember) {
    AppSettings s = read(R"({"shortcutRemap":false,"clipboard":true})");
    std::string text = write_settings(s).value();
    auto j = nlohmann::json::parse(text);
    EXPECT_FALSE(j.contains("shortcutRemap"));
    EXPECT_FALSE(j.contains("diagnostics"));
    EXPECT_EQ(j["modifierMap"], nlohmann::json({{"super", "super"}, {"control", "control"}, {"alt", "alt"}}));
    EXPECT_EQ(read(text.c_str()), s);

    s.diagnostics = true;
    s.manualAddresses = {"a", "b"};
    s.peerInput["p"] = {2.0, 0.5, true};
    s.language = AppLanguage::english;
    text = write_settings(s).value();
    EXPECT_EQ(nlohmann::json::parse(text)["diagnostics"], true);
    EXPECT_EQ(read(text.c_str()), s);
    // Field order as declared.
    EXPECT_LT(text.find("\"sharing\""), text.find("\"clipboard\""));
    EXPECT_LT(text.find("\"theme\""), text.find("\"diagnostics\""));

    s.switchDelay = NAN;
    EXPECT_FALSE(write_settings(s));
    EXPECT_NE(s, s);  // NaN never equals, so it always counts as a change
}

TEST(Settings, LanguageLists) {
    EXPECT_TRUE(language_list(AppLanguage::system).isEmpty());
    EXPECT_EQ(language_list(AppLanguage::chinese), QStringList{"zh-Hans"});
    EXPECT_EQ(language_list(AppLanguage::english), QStringList{"en"});
    EXPECT_EQ(language_list(AppLanguage::japanese), QStringList{"ja"});
}

TEST(ManualAddressProblem, Rules) {
    const std::vector<std::string> none;
    EXPECT_FALSE(ManualAddress::problem(QStringLiteral(" \t10.0.0.5  "), none));
    EXPECT_EQ(ManualAddress::trimmed(QStringLiteral(" \t10.0.0.5  ")), QStringLiteral("10.0.0.5"));
    EXPECT_FALSE(ManualAddress::problem(QStringLiteral("[fe80::1%eth0]"), none));
    EXPECT_EQ(ManualAddress::problem(QStringLiteral("  "), none),
              QStringLiteral("Enter an IP address or device name"));
    const QString invalid = QStringLiteral("“%1” is not a valid address: enter an IP address or device name");
    EXPECT_EQ(ManualAddress::problem(QStringLiteral("my host"), none), invalid.arg("my host"));
    EXPECT_EQ(ManualAddress::problem(QStringLiteral("客厅电脑"), none), invalid.arg("客厅电脑"));
    EXPECT_EQ(ManualAddress::problem(QStringLiteral("a\nb"), none), invalid.arg("a\nb"));
    const QString long_name(254, u'a');
    EXPECT_EQ(ManualAddress::problem(long_name, none), invalid.arg(long_name));
    EXPECT_FALSE(ManualAddress::problem(QString(253, u'a'), none));
    EXPECT_EQ(ManualAddress::problem(QStringLiteral("Host.Local"), {"x", "host.local"}),
              QStringLiteral("This address has already been added"));
    std::vector<std::string> full;
    for (int i = 0; i < 32; ++i) full.push_back("10.0.0." + std::to_string(i));
    EXPECT_EQ(ManualAddress::problem(QStringLiteral("10.1.1.1"), full),
              QStringLiteral("At most 32 addresses can be added"));
    // Invalid and duplicate entries are reported as such even when the list is full.
    EXPECT_EQ(ManualAddress::problem(QStringLiteral("10.0.0.3"), full),
              QStringLiteral("This address has already been added"));
    EXPECT_EQ(ManualAddress::problem(QStringLiteral("a b"), full), invalid.arg("a b"));
}
