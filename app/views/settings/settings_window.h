// The settings window: four pages in tabs (general, keyboard, pointer, lock screen), each
// a grouped form 480 wide; the window takes the height of the page shown. Every control
// edits one field of the settings in force or calls one action, at once: there is no
// apply button. Texts follow the catalog in force, also when it changes while the window
// is open.
#pragma once

#include <QWidget>

#include <functional>
#include <optional>

#include "model/settings.h"

class QTabWidget;

namespace views {

class FormPage;
class GeneralPage;
class KeyboardPage;
class PointerPage;
class LockPage;
class SettingRule;

enum class SettingsPage { general, keyboard, pointer, lock };
inline constexpr SettingsPage all_settings_pages[] = {SettingsPage::general, SettingsPage::keyboard,
                                                      SettingsPage::pointer, SettingsPage::lock};
// "general", "keyboard", "pointer", "lock": the page's stored form.
const char *raw_value(SettingsPage page);
// A text that names none of the pages reads as the general page.
SettingsPage settings_page_from(const QString &raw);

// What the last update check came to: none yet, running, nothing newer, a newer version
// (see `newer`), or the feed could not be read.
enum class UpdateCheck { none, checking, upToDate, newer, failed };

// The update section's view of the updater.
struct UpdateState {
    bool available = false;            // update checks can run (a feed is known)
    bool automaticallyChecks = false;  // the updater checks by itself
    QString version;                   // this program's version, shown verbatim
    std::optional<QString> newer;      // a newer version the last check found
    UpdateCheck check = UpdateCheck::none;
    friend bool operator==(const UpdateState &, const UpdateState &) = default;
};

struct SettingsState {
    model::AppSettings settings;            // the settings in force
    bool launch_at_login = false;           // the program starts at login
    bool file_domain_disabled = false;  // the clipboard's file domain is switched off
    bool diagnostics_sent = false;          // this build has an address that reports go to
    bool switch_hotkeys_blocked = false;    // a switch or lock shortcut could not be taken
    UpdateState updates;
    friend bool operator==(const SettingsState &, const SettingsState &) = default;
};

struct SettingsActions {
    // A complete copy of the settings with one change.
    std::function<void(const model::AppSettings &)> update_settings;
    std::function<void(bool)> set_launch_at_login;
    std::function<void()> open_file_domain_settings;
    std::function<void(bool)> set_automatically_checks;
    std::function<void()> check_for_updates;
    std::function<void()> open_newer_version;
    std::function<void(SettingsPage)> page_changed;  // another tab was chosen
    std::function<void()> appeared;                  // the window was shown
};

class SettingsWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr int page_width = 480;

    SettingsWindow(const SettingsState &state, SettingsPage page, SettingsActions actions,
                   QWidget *parent = nullptr);
    ~SettingsWindow() override;
    void setState(const SettingsState &state);
    const SettingsState &state() const { return state_; }

    SettingsPage page() const;
    void setPage(SettingsPage page);
    // The view state of the keyboard page: the custom modifier pickers were asked for.
    bool customModifiers() const;

    QTabWidget *tabs() const { return tabs_; }
    GeneralPage *general() const { return general_; }
    KeyboardPage *keyboard() const { return keyboard_; }
    PointerPage *pointer() const { return pointer_; }
    LockPage *lock() const { return lock_; }

protected:
    void changeEvent(QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void retranslate();
    void show_state();
    // Gives the window the width of a page and the height of the page shown.
    void fit();

    SettingsActions actions_;
    SettingsState state_;
    std::unique_ptr<SettingRule> rule_;
    QTabWidget *tabs_;
    GeneralPage *general_;
    KeyboardPage *keyboard_;
    PointerPage *pointer_;
    LockPage *lock_;
};

}  // namespace views
