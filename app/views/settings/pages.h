// The four pages of the settings window. Each shows a SettingsState, sets its texts from
// the catalog in force (retranslate) and edits the settings through the window's one
// SettingRule. A page is made without texts or state: the window gives it both at once.
#pragma once

#include "views/settings/form.h"
#include "views/settings/settings_window.h"

class QPushButton;

namespace views {

class SymbolView;

// Launch at login, clipboard (and the file domain's row), pairing, diagnostics,
// appearance and language, updates.
class GeneralPage : public FormPage {
    Q_OBJECT
public:
    GeneralPage(SettingRule &rule, const SettingsActions &actions, QWidget *parent = nullptr);
    void setState(const SettingsState &state);
    void retranslate();

    ToggleRow *launchAtLogin() const { return launch_; }
    ToggleRow *clipboard() const { return clipboard_; }
    FormRow *filesRow() const { return files_; }
    QPushButton *filesButton() const { return files_button_; }
    ToggleRow *pairedOnly() const { return paired_; }
    ToggleRow *diagnostics() const { return diagnostics_; }
    Segmented *appearance() const { return appearance_; }
    PickerRow *language() const { return language_; }
    QLabel *version() const { return version_; }
    ToggleRow *automaticChecks() const { return automatic_; }
    QPushButton *checkButton() const { return check_; }
    // What the last check came to (empty before any and while a newer version is shown).
    QLabel *checkOutcome() const { return check_outcome_; }
    FormRow *newerRow() const { return newer_; }

private:
    static QString check_outcome(UpdateCheck check);

    SettingRule &rule_;
    const SettingsActions &actions_;
    SettingsState state_;
    FormSection *first_;
    ToggleRow *launch_;
    ToggleRow *clipboard_;
    FormRow *files_;
    QPushButton *files_button_;
    FormSection *security_;
    ToggleRow *paired_;
    FormSection *privacy_;
    ToggleRow *diagnostics_;
    FormSection *look_;
    FormRow *appearance_row_;
    Segmented *appearance_;
    PickerRow *language_;
    FormSection *updates_;
    FormRow *version_row_;
    QLabel *version_;
    ToggleRow *automatic_;
    QWidget *check_row_;
    QPushButton *check_;
    QLabel *check_outcome_;
    FormRow *newer_;
    QPushButton *newer_button_;
};

// How a Mac's modifier keys act here (two presets or a custom map) and the switch shortcuts.
class KeyboardPage : public FormPage {
    Q_OBJECT
public:
    enum class Preset { mac, keep, custom };
    static model::ModifierMap preset_map(Preset preset);  // mac or keep
    // The preset shown: custom while the custom pickers were asked for, else the preset the
    // map equals, else custom.
    static Preset preset_of(const model::ModifierMap &map, bool custom_modifiers);

    KeyboardPage(SettingRule &rule, QWidget *parent = nullptr);
    void setState(const SettingsState &state);
    void retranslate();
    bool customModifiers() const { return custom_; }

    PickerRow *preset() const { return preset_; }
    // Control, Windows (Command), Alt (Option), in this order.
    PickerRow *customPicker(int index) const { return pickers_[index]; }
    ToggleRow *switchHotkeys() const { return hotkeys_; }
    PickerRow *chord() const { return chord_; }
    QWidget *warning() const { return warning_; }

private:
    void choose_preset(int index);
    void show_state();

    SettingRule &rule_;
    SettingsState state_;
    bool custom_ = false;
    FormSection *modifiers_;
    PickerRow *preset_;
    PickerRow *pickers_[3];
    FormSection *shortcuts_;
    ToggleRow *hotkeys_;
    PickerRow *chord_;
    QWidget *warning_;
    SymbolView *warning_icon_;
    QLabel *warning_text_;
};

// Edge switch delay, corner guard, fullscreen pause and hiding the cursor.
class PointerPage : public FormPage {
    Q_OBJECT
public:
    static constexpr double delays[] = {0, 0.15, 0.3, 0.5};

    PointerPage(SettingRule &rule, QWidget *parent = nullptr);
    void setState(const SettingsState &state);
    void retranslate();

    PickerRow *delay() const { return delay_; }
    ToggleRow *cornerGuard() const { return corner_; }
    ToggleRow *pauseInFullscreen() const { return fullscreen_; }
    ToggleRow *hideCursor() const { return hide_; }

private:
    SettingRule &rule_;
    PickerRow *delay_;
    ToggleRow *corner_;
    ToggleRow *fullscreen_;
    ToggleRow *hide_;
};

// Keeping this computer awake while it is driven, and locking together.
class LockPage : public FormPage {
    Q_OBJECT
public:
    LockPage(SettingRule &rule, QWidget *parent = nullptr);
    void setState(const SettingsState &state);
    void retranslate();

    ToggleRow *keepAwake() const { return awake_; }
    ToggleRow *lockSync() const { return lock_; }

private:
    SettingRule &rule_;
    ToggleRow *awake_;
    ToggleRow *lock_;
};

}  // namespace views
