#include "settings.h"

#include <cmath>

#include <nlohmann/json.hpp>

namespace model {

using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;

namespace {

Json parse(std::string_view text) { return Json::parse(text, nullptr, false); }

bool boolean_or(const Json &object, const char *key, bool fallback) {
    auto it = object.find(key);
    return it != object.end() && it->is_boolean() ? it->get<bool>() : fallback;
}

std::optional<double> number(const Json &object, const char *key) {
    auto it = object.find(key);
    if (it == object.end() || !it->is_number()) return std::nullopt;
    return it->get<double>();
}

template <typename Enum, std::size_t N>
Enum enum_or(const Json &object, const char *key, const Enum (&all)[N], Enum fallback) {
    auto it = object.find(key);
    if (it == object.end() || !it->is_string()) return fallback;
    const auto &text = it->get_ref<const std::string &>();
    for (Enum e : all)
        if (text == raw_value(e)) return e;
    return fallback;
}

constexpr SwitchModifiers all_switch_modifiers[] = {SwitchModifiers::controlAltShift,
                                                    SwitchModifiers::controlAlt};
constexpr AppTheme all_themes[] = {AppTheme::system, AppTheme::light, AppTheme::dark};
constexpr AppLanguage all_languages[] = {AppLanguage::system, AppLanguage::chinese, AppLanguage::english,
                                         AppLanguage::japanese};

ModifierMap modifier_map_from(const Json &object) {
    ModifierMap m;
    m.windows = enum_or(object, "super", all_modifier_targets, ModifierTarget::control);
    m.control = enum_or(object, "control", all_modifier_targets, ModifierTarget::command);
    m.alt = enum_or(object, "alt", all_modifier_targets, ModifierTarget::option);
    return m;
}

double speed(const Json &object, const char *key, double high) {
    auto v = number(object, key);
    if (!v || !std::isfinite(*v)) return 1.0;
    return std::clamp(*v, 0.25, high);
}

PeerInput peer_input_from(const Json &object) {
    PeerInput p;
    p.pointerSpeed = speed(object, "pointerSpeed", 4);
    p.scrollSpeed = speed(object, "scrollSpeed", 5);
    p.invertScroll = boolean_or(object, "invertScroll", false);
    return p;
}

OrderedJson modifier_map_json(const ModifierMap &m) {
    OrderedJson j = OrderedJson::object();
    j["super"] = raw_value(m.windows);
    j["control"] = raw_value(m.control);
    j["alt"] = raw_value(m.alt);
    return j;
}

}  // namespace

const char *raw_value(ModifierTarget target) {
    switch (target) {
    case ModifierTarget::control: return "control";
    case ModifierTarget::command: return "super";
    case ModifierTarget::option: return "alt";
    case ModifierTarget::shift: return "shift";
    case ModifierTarget::none: return "none";
    }
    return "none";
}

const char *raw_value(SwitchModifiers modifiers) {
    return modifiers == SwitchModifiers::controlAlt ? "controlOption" : "controlOptionShift";
}

const char *raw_value(AppTheme theme) {
    switch (theme) {
    case AppTheme::system: return "system";
    case AppTheme::light: return "light";
    case AppTheme::dark: return "dark";
    }
    return "system";
}

const char *raw_value(AppLanguage language) {
    switch (language) {
    case AppLanguage::system: return "system";
    case AppLanguage::chinese: return "zh-CN";
    case AppLanguage::english: return "en-US";
    case AppLanguage::japanese: return "ja-JP";
    }
    return "system";
}

QStringList language_list(AppLanguage language) {
    switch (language) {
    case AppLanguage::system: return {};
    case AppLanguage::chinese: return {QStringLiteral("zh-Hans")};
    case AppLanguage::english: return {QStringLiteral("en")};
    case AppLanguage::japanese: return {QStringLiteral("ja")};
    }
    return {};
}

std::optional<AppSettings> read_settings(std::string_view json_text) {
    Json doc = parse(json_text);
    if (!doc.is_object()) return std::nullopt;
    AppSettings s;
    s.sharing = boolean_or(doc, "sharing", s.sharing);
    s.clipboard = boolean_or(doc, "clipboard", s.clipboard);
    double delay = number(doc, "switchDelay").value_or(0.15);
    s.switchDelay = std::isfinite(delay) ? std::clamp(delay, 0.0, 2.0) : 0.15;
    s.cornerGuard = boolean_or(doc, "cornerGuard", s.cornerGuard);
    s.pauseInFullscreen = boolean_or(doc, "pauseInFullscreen", s.pauseInFullscreen);
    s.pairedOnly = boolean_or(doc, "pairedOnly", s.pairedOnly);
    if (auto it = doc.find("modifierMap"); it != doc.end() && it->is_object()) {
        s.modifierMap = modifier_map_from(*it);
    } else if (!boolean_or(doc, "shortcutRemap", true)) {
        // The older switch: false kept the modifiers as they are.
        s.modifierMap = {ModifierTarget::command, ModifierTarget::control, ModifierTarget::option};
    }
    s.hideCursorOnLeave = boolean_or(doc, "hideCursorOnLeave", s.hideCursorOnLeave);
    s.switchHotkeys = boolean_or(doc, "switchHotkeys", s.switchHotkeys);
    s.switchModifiers = enum_or(doc, "switchModifiers", all_switch_modifiers, s.switchModifiers);
    s.keepAwake = boolean_or(doc, "keepAwake", s.keepAwake);
    s.lockSync = boolean_or(doc, "lockSync", s.lockSync);
    if (auto it = doc.find("manualAddresses"); it != doc.end() && it->is_array())
        for (const Json &e : *it)
            if (e.is_string()) s.manualAddresses.push_back(e.get<std::string>());
    if (auto it = doc.find("peerInput"); it != doc.end() && it->is_object())
        for (auto &[peer, value] : it->items())
            if (value.is_object()) s.peerInput[peer] = peer_input_from(value);
    s.language = enum_or(doc, "language", all_languages, s.language);
    s.theme = enum_or(doc, "theme", all_themes, s.theme);
    if (auto it = doc.find("diagnostics"); it != doc.end() && it->is_boolean())
        s.diagnostics = it->get<bool>();
    return s;
}

std::optional<std::string> write_settings(const AppSettings &s) {
    if (!std::isfinite(s.switchDelay)) return std::nullopt;
    OrderedJson j = OrderedJson::object();
    j["sharing"] = s.sharing;
    j["clipboard"] = s.clipboard;
    j["switchDelay"] = s.switchDelay;
    j["cornerGuard"] = s.cornerGuard;
    j["pauseInFullscreen"] = s.pauseInFullscreen;
    j["pairedOnly"] = s.pairedOnly;
    j["modifierMap"] = modifier_map_json(s.modifierMap);
    j["hideCursorOnLeave"] = s.hideCursorOnLeave;
    j["switchHotkeys"] = s.switchHotkeys;
    j["switchModifiers"] = raw_value(s.switchModifiers);
    j["keepAwake"] = s.keepAwake;
    j["lockSync"] = s.lockSync;
    j["manualAddresses"] = s.manualAddresses;
    OrderedJson peers = OrderedJson::object();
    for (const auto &[peer, input] : s.peerInput) {
        if (!std::isfinite(input.pointerSpeed) || !std::isfinite(input.scrollSpeed)) return std::nullopt;
        peers[peer] = OrderedJson{{"pointerSpeed", input.pointerSpeed},
                                  {"scrollSpeed", input.scrollSpeed},
                                  {"invertScroll", input.invertScroll}};
    }
    j["peerInput"] = std::move(peers);
    j["language"] = raw_value(s.language);
    j["theme"] = raw_value(s.theme);
    if (s.diagnostics) j["diagnostics"] = *s.diagnostics;
    try {
        return j.dump();
    } catch (const nlohmann::json::exception &) {
        return std::nullopt;  // text that is not UTF-8
    }
}

std::optional<ModifierMap> read_modifier_map(std::string_view json_text) {
    Json doc = parse(json_text);
    if (!doc.is_object()) return std::nullopt;
    return modifier_map_from(doc);
}

nlohmann::json modifier_map_value(const ModifierMap &map) { return Json(modifier_map_json(map)); }

QString ManualAddress::trimmed(const QString &entered) {
    // Horizontal white space only: a tab or any space separator.
    auto blank = [](QChar c) { return c == u'\t' || c.category() == QChar::Separator_Space; };
    qsizetype from = 0, to = entered.size();
    while (from < to && blank(entered[from])) ++from;
    while (to > from && blank(entered[to - 1])) --to;
    return entered.mid(from, to - from);
}

std::optional<QString> ManualAddress::problem(const QString &entered,
                                              const std::vector<std::string> &existing) {
    const QString text = trimmed(entered);
    if (text.isEmpty()) return tr("Enter an IP address or device name");
    bool valid = text.size() <= 253;
    for (QChar c : text) {
        const char16_t u = c.unicode();
        const bool ascii_ok =
            u < 0x80 && ((u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') ||
                         u == '.' || u == '-' || u == '_' || u == ':' || u == '[' || u == ']' || u == '%');
        valid = valid && ascii_ok;
    }
    if (!valid) return tr("“%1” is not a valid address: enter an IP address or device name").arg(text);
    for (const std::string &address : existing)
        if (QString::fromStdString(address).compare(text, Qt::CaseInsensitive) == 0)
            return tr("This address has already been added");
    if (existing.size() >= limit) return tr("At most %n addresses can be added", nullptr, int(limit));
    return std::nullopt;
}

}  // namespace model
