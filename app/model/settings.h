// Everything the user can set, stored as one JSON document and read leniently: a member
// that is missing or unreadable takes its default, and never spoils the others.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

namespace model {

// What a peer's modifier key becomes on this computer. The raw values are the core's.
enum class ModifierTarget { control, command, option, shift, none };
inline constexpr ModifierTarget all_modifier_targets[] = {ModifierTarget::control, ModifierTarget::command,
                                                          ModifierTarget::option, ModifierTarget::shift,
                                                          ModifierTarget::none};
const char *raw_value(ModifierTarget target);

struct ModifierMap {
    ModifierTarget windows = ModifierTarget::control;  // "super"
    ModifierTarget control = ModifierTarget::command;  // "control"
    ModifierTarget alt = ModifierTarget::option;       // "alt"
    bool operator==(const ModifierMap &) const = default;
};

enum class SwitchModifiers { controlAltShift, controlAlt };
const char *raw_value(SwitchModifiers modifiers);

enum class AppTheme { system, light, dark };
const char *raw_value(AppTheme theme);

enum class AppLanguage { system, chinese, english, japanese };
const char *raw_value(AppLanguage language);

// Per-peer tuning while this computer drives that peer.
struct PeerInput {
    double pointerSpeed = 1.0;
    double scrollSpeed = 1.0;
    bool invertScroll = false;
    bool operator==(const PeerInput &) const = default;
    bool is_default() const { return *this == PeerInput{}; }
};

struct AppSettings {
    bool sharing = true;
    bool clipboard = false;
    double switchDelay = 0.15;
    bool cornerGuard = true;
    bool pauseInFullscreen = false;
    bool pairedOnly = true;
    ModifierMap modifierMap;
    bool hideCursorOnLeave = true;
    bool switchHotkeys = true;
    SwitchModifiers switchModifiers = SwitchModifiers::controlAltShift;
    bool keepAwake = true;
    bool lockSync = false;
    std::vector<std::string> manualAddresses;
    std::map<std::string, PeerInput> peerInput;
    AppLanguage language = AppLanguage::system;
    AppTheme theme = AppTheme::system;
    std::optional<bool> diagnostics;

    // Field by field; switchDelay by floating-point equality (so NaN never equals).
    bool operator==(const AppSettings &) const = default;
};

// Reading: none when the text is not a JSON object; otherwise the settings with every
// unreadable member at its default.
std::optional<AppSettings> read_settings(std::string_view json_text);
// Writing: all members in field order, "diagnostics" only when decided; none when a
// number cannot be written (not finite).
std::optional<std::string> write_settings(const AppSettings &settings);

std::optional<ModifierMap> read_modifier_map(std::string_view json_text);
// {"super", "control", "alt"}: the form the core takes.
nlohmann::json modifier_map_value(const ModifierMap &map);

// The "AppleLanguages"-style language list written for a choice; empty for the system
// choice, which removes the entry.
QStringList language_list(AppLanguage language);

// Why an entered address cannot be added, or none when it can.
class ManualAddress {
    Q_DECLARE_TR_FUNCTIONS(ManualAddress)
public:
    static inline constexpr std::size_t limit = 32;
    static std::optional<QString> problem(const QString &entered, const std::vector<std::string> &existing);
    // Spaces and tabs (not line breaks) removed from both ends.
    static QString trimmed(const QString &entered);
};

}  // namespace model
