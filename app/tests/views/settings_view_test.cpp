// The settings window as a view: what each page shows for the states that matter, and the
// settings each control hands on. No catalog is installed, so the texts are the keys.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

#include "views/settings/pages.h"
#include "views/settings/settings_window.h"
#include "views/style/controls.h"
#include "views/style/peer_text.h"

using namespace views;
using model::AppSettings;
using model::ModifierMap;
using model::ModifierTarget;

namespace {

// A window whose closures record what they were handed.
struct Harness {
    std::vector<AppSettings> updates;
    std::vector<bool> login;
    int files = 0, checks = 0, appeared = 0;
    std::vector<SettingsPage> pages;
    std::unique_ptr<SettingsWindow> window;

    explicit Harness(const SettingsState &state = {}, SettingsPage page = SettingsPage::general) {
        SettingsActions actions;
        actions.update_settings = [this](const AppSettings &s) { updates.push_back(s); };
        actions.set_launch_at_login = [this](bool on) { login.push_back(on); };
        actions.open_file_domain_settings = [this] { ++files; };
        actions.check_for_updates = [this] { ++checks; };
        actions.page_changed = [this](SettingsPage p) { pages.push_back(p); };
        actions.appeared = [this] { ++appeared; };
        window = std::make_unique<SettingsWindow>(state, page, std::move(actions));
    }
    GeneralPage &general() { return *window->general(); }
    KeyboardPage &keyboard() { return *window->keyboard(); }
    PointerPage &pointer() { return *window->pointer(); }
    LockPage &lock() { return *window->lock(); }
    // Shown on its page (the pages other than the current tab are hidden as a whole).
    static bool shown(QWidget *w) {
        QWidget *page = w;
        while (page && !qobject_cast<FormPage *>(page)) page = page->parentWidget();
        return w->isVisibleTo(page);
    }
};

// What a person does with a drop-down list: pick an entry (also the one shown).
void choose(PickerRow *row, int index) {
    row->picker()->setCurrentIndex(index);
    emit row->picker()->activated(index);
}

QString description(const FormRow *row) { return without_isolation(row->description()->text()); }

SettingsState with(const std::function<void(SettingsState &)> &edit) {
    SettingsState state;
    edit(state);
    return state;
}

}  // namespace

TEST(SettingsPage, StoredTextsReadAsTheirPageAndAnythingElseAsGeneral) {
    const std::pair<const char *, SettingsPage> cases[] = {
        {"general", SettingsPage::general}, {"keyboard", SettingsPage::keyboard},
        {"pointer", SettingsPage::pointer}, {"lock", SettingsPage::lock},
        {"", SettingsPage::general},        {"Keyboard", SettingsPage::general},
        {"lock ", SettingsPage::general},   {"screen", SettingsPage::general},
    };
    for (const auto &[raw, page] : cases)
        EXPECT_EQ(settings_page_from(QString::fromLatin1(raw)), page) << raw;
    for (SettingsPage page : all_settings_pages)
        EXPECT_EQ(settings_page_from(QString::fromLatin1(raw_value(page))), page);
}

TEST(SettingsWindow, FourTabsInOrderAndTheWindowFitsThePageShown) {
    Harness h({}, SettingsPage::keyboard);
    QTabWidget *tabs = h.window->tabs();
    ASSERT_EQ(tabs->count(), 4);
    const QString titles[] = {QStringLiteral("General"), QStringLiteral("Keyboard"),
                              QStringLiteral("Pointer"), QStringLiteral("Lock Screen")};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(tabs->tabText(i), titles[i]);
        EXPECT_FALSE(tabs->tabIcon(i).isNull());
    }
    EXPECT_EQ(h.window->page(), SettingsPage::keyboard);
    h.window->show();
    EXPECT_EQ(h.appeared, 1);
    std::map<SettingsPage, QSize> sizes;
    for (SettingsPage page : all_settings_pages) {
        tabs->setCurrentIndex(int(page));
        QCoreApplication::processEvents();
        sizes[page] = h.window->size();
        EXPECT_EQ(tabs->currentWidget()->width(), SettingsWindow::page_width);
    }
    EXPECT_EQ(h.pages, (std::vector<SettingsPage>{SettingsPage::general, SettingsPage::keyboard,
                                                  SettingsPage::pointer, SettingsPage::lock}));
    // Same width throughout; the height is the page's own.
    EXPECT_EQ(sizes[SettingsPage::general].width(), sizes[SettingsPage::lock].width());
    EXPECT_GT(sizes[SettingsPage::general].height(), sizes[SettingsPage::pointer].height());
    EXPECT_GT(sizes[SettingsPage::pointer].height(), sizes[SettingsPage::lock].height());
    // A row that appears makes the page, and the window, taller.
    tabs->setCurrentIndex(0);
    const int before = h.window->height();
    h.window->setState(with([](SettingsState &s) {
        s.settings.clipboard = true;
        s.file_domain_disabled = true;
    }));
    EXPECT_GT(h.window->height(), before);
    // Setting the page from outside reports nothing back.
    h.pages.clear();
    h.window->setPage(SettingsPage::lock);
    EXPECT_EQ(h.window->page(), SettingsPage::lock);
    EXPECT_TRUE(h.pages.empty());
    QTest::keyClick(h.window.get(), Qt::Key_Escape);
    EXPECT_FALSE(h.window->isVisible());
}

TEST(SettingsWindow, LaunchAtLoginFollowsTheStatus) {
    for (const bool launch : {false, true}) {
        Harness h(with([&](SettingsState &s) { s.launch_at_login = launch; }));
        EXPECT_EQ(h.general().launchAtLogin()->toggle()->isChecked(), launch);
        h.general().launchAtLogin()->toggle()->click();
        EXPECT_EQ(h.login, std::vector<bool>{!launch});
        // The switch shows the status in force until a new one comes.
        EXPECT_EQ(h.general().launchAtLogin()->toggle()->isChecked(), launch);
        EXPECT_TRUE(h.updates.empty());
    }
}

TEST(SettingsWindow, FileDomainRowOnlyWhileClipboardIsOnAndTheDomainIsOff) {
    for (bool clipboard : {false, true})
        for (bool disabled : {false, true}) {
            Harness h(with([&](SettingsState &s) {
                s.settings.clipboard = clipboard;
                s.file_domain_disabled = disabled;
            }));
            EXPECT_EQ(h.shown(h.general().filesRow()), clipboard && disabled) << clipboard << disabled;
        }
    // Turning the clipboard on while the domain is off shows the row as soon as the state
    // says so; its button calls the action.
    Harness h(with([](SettingsState &s) { s.file_domain_disabled = true; }));
    h.general().clipboard()->toggle()->click();
    ASSERT_EQ(h.updates.size(), 1u);
    EXPECT_TRUE(h.updates[0].clipboard);
    h.window->setState(with([&](SettingsState &s) {
        s.file_domain_disabled = true;
        s.settings = h.updates[0];
    }));
    ASSERT_TRUE(h.shown(h.general().filesRow()));
    h.general().filesButton()->click();
    EXPECT_EQ(h.files, 1);
}

TEST(SettingsWindow, DiagnosticsToggleAlwaysStoresAChoice) {
    Harness h;
    EXPECT_FALSE(h.general().diagnostics()->toggle()->isChecked());  // never chosen reads as off
    h.general().diagnostics()->toggle()->click();
    ASSERT_EQ(h.updates.size(), 1u);
    EXPECT_EQ(h.updates.back().diagnostics, std::optional<bool>(true));
    h.window->setState(with([&](SettingsState &s) { s.settings = h.updates.back(); }));
    EXPECT_TRUE(h.general().diagnostics()->toggle()->isChecked());
    h.general().diagnostics()->toggle()->click();
    EXPECT_EQ(h.updates.back().diagnostics, std::optional<bool>(false));
}

TEST(SettingsWindow, UpdateSectionHoldsOnlyTheVersionWithoutAnUpdater) {
    struct Case {
        bool available;
        std::optional<QString> newer;
        bool automatic, check, newer_row;
    };
    const Case cases[] = {
        {false, std::nullopt, false, false, false},
        {false, QStringLiteral("9.0"), false, false, false},
        {true, std::nullopt, true, true, false},
        {true, QStringLiteral("9.0 \u202E(1)"), true, true, true},
    };
    for (const Case &c : cases) {
        Harness h(with([&](SettingsState &s) {
            s.updates = {c.available, true, QStringLiteral("0.1.0 (7)"), c.newer};
        }));
        GeneralPage &g = h.general();
        EXPECT_EQ(without_isolation(g.version()->text()), QStringLiteral("0.1.0 (7)"));
        EXPECT_TRUE(g.version()->textInteractionFlags() & Qt::TextSelectableByMouse);
        // Without a feed the section says that no update will come.
        auto *version_row = qobject_cast<FormRow *>(g.version()->parentWidget());
        ASSERT_NE(version_row, nullptr);
        EXPECT_EQ(h.shown(version_row->description()), !c.available);
        if (!c.available) {
            EXPECT_EQ(version_row->description()->text(),
                      QStringLiteral("This build has no update feed: it never checks for updates."));
        }
        EXPECT_EQ(h.shown(g.automaticChecks()), c.automatic);
        EXPECT_EQ(h.shown(g.checkButton()), c.check);
        EXPECT_EQ(h.shown(g.newerRow()), c.newer_row);
        if (c.newer_row) {  // a version from the feed cannot reorder the text around it
            EXPECT_EQ(without_isolation(g.newerRow()->title()->text()),
                      QStringLiteral("Version 9.0 (1) is available"));
        }
        if (c.check) {
            EXPECT_TRUE(g.automaticChecks()->toggle()->isChecked());
            g.checkButton()->click();
            EXPECT_EQ(h.checks, 1);
        }
    }
}

TEST(SettingsWindow, TheCheckSaysWhatItFound) {
    struct Case {
        UpdateCheck check;
        std::optional<QString> newer;
        const char *outcome;  // beside the check button; empty: nothing there
        bool newer_row;
    };
    const Case cases[] = {
        {UpdateCheck::none, std::nullopt, "", false},
        {UpdateCheck::checking, std::nullopt, "Checking for updates…", false},
        {UpdateCheck::upToDate, std::nullopt, "Mavrole is up to date.", false},
        {UpdateCheck::failed, std::nullopt, "Could not check for updates. Try again later.", false},
        {UpdateCheck::newer, QStringLiteral("0.2"), "", true},
    };
    Harness h;
    GeneralPage &g = h.general();
    for (const Case &c : cases) {
        h.window->setState(with([&](SettingsState &s) {
            s.updates.available = true;
            s.updates.newer = c.newer;
            s.updates.check = c.check;
        }));
        EXPECT_EQ(g.checkOutcome()->text(), QString::fromUtf8(c.outcome)) << int(c.check);
        EXPECT_EQ(h.shown(g.checkOutcome()), *c.outcome != 0) << int(c.check);
        EXPECT_EQ(h.shown(g.newerRow()), c.newer_row) << int(c.check);
    }
}

TEST(SettingsWindow, DiagnosticsPromiseAReportOnlyWhereOneIsSent) {
    for (const bool sent : {true, false}) {
        Harness h(with([&](SettingsState &s) { s.diagnostics_sent = sent; }));
        EXPECT_EQ(
            h.general().diagnostics()->description()->text(),
            sent ? QStringLiteral("Anonymously sends disconnect reasons and connection-quality statistics, "
                                  "without device information or input.")
                 : QStringLiteral("This build has no address for diagnostic data: nothing is ever sent."));
        // The choice is recorded all the same.
        h.general().diagnostics()->toggle()->click();
        ASSERT_EQ(h.updates.size(), 1u);
        EXPECT_EQ(h.updates[0].diagnostics, std::optional<bool>(true));
    }
}

TEST(SettingsWindow, GeneralPageControlsEditTheirField) {
    Harness h;
    GeneralPage &g = h.general();
    EXPECT_TRUE(g.pairedOnly()->toggle()->isChecked());
    EXPECT_EQ(g.appearance()->current(), 0);
    EXPECT_EQ(g.language()->picker()->currentIndex(), 0);
    // The language names are the languages' own, whatever the catalog.
    const QStringList names{QStringLiteral("Follow System"), QStringLiteral("简体中文"),
                            QStringLiteral("English"), QStringLiteral("日本語")};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(g.language()->picker()->itemText(i), names[i]);
    g.pairedOnly()->toggle()->click();
    QTest::mouseClick(g.appearance()->buttons()[2], Qt::LeftButton);
    choose(g.language(), 3);
    // Each hands on the settings with its one change added (the window is given no new
    // state in between, so each builds on the one before).
    ASSERT_EQ(h.updates.size(), 3u);
    AppSettings expected;
    expected.pairedOnly = false;
    EXPECT_EQ(h.updates[0], expected);
    expected.theme = model::AppTheme::dark;
    EXPECT_EQ(h.updates[1], expected);
    expected.language = model::AppLanguage::japanese;
    EXPECT_EQ(h.updates[2], expected);
}

TEST(SettingsWindow, ModifierPresetsAndTheCustomPickers) {
    const ModifierMap mac = KeyboardPage::preset_map(KeyboardPage::Preset::mac);
    const ModifierMap keep = KeyboardPage::preset_map(KeyboardPage::Preset::keep);
    EXPECT_EQ(mac, ModifierMap{});
    EXPECT_EQ(keep, (ModifierMap{ModifierTarget::command, ModifierTarget::control, ModifierTarget::option}));
    const ModifierMap none{ModifierTarget::none, ModifierTarget::none, ModifierTarget::none};
    struct Case {
        ModifierMap map;
        bool custom_flag;
        KeyboardPage::Preset shown;
    };
    const Case cases[] = {
        {mac, false, KeyboardPage::Preset::mac},
        {keep, false, KeyboardPage::Preset::keep},
        {none, false, KeyboardPage::Preset::custom},
        {mac, true, KeyboardPage::Preset::custom},
    };
    for (const Case &c : cases) EXPECT_EQ(KeyboardPage::preset_of(c.map, c.custom_flag), c.shown);

    // Default settings: the Mac preset, its description, no custom pickers.
    Harness h;
    KeyboardPage &k = h.keyboard();
    EXPECT_EQ(k.preset()->picker()->currentIndex(), 0);
    EXPECT_EQ(description(k.preset()),
              QStringLiteral("⌘C, ⌘V and the like run as Ctrl+C, Ctrl+V; ⌃ becomes the Super key."));
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(h.shown(k.customPicker(i)));
    // "Custom" shows the pickers on the map in force and hands nothing on.
    choose(k.preset(), 2);
    EXPECT_TRUE(h.updates.empty());
    EXPECT_TRUE(h.window->customModifiers());
    EXPECT_EQ(
        description(k.preset()),
        QStringLiteral("Choose for each modifier key of the Mac which key it becomes on this computer."));
    const int targets[] = {1, 0, 2};  // ⌃ Control → Super, ⌘ Command → Ctrl, ⌥ Option → Alt
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(h.shown(k.customPicker(i)));
        EXPECT_EQ(k.customPicker(i)->picker()->currentIndex(), targets[i]);
        EXPECT_EQ(k.customPicker(i)->picker()->count(), 5);
    }
    EXPECT_EQ(k.customPicker(1)->picker()->itemText(4), QStringLiteral("None"));
    // A custom picker changes one field of the map.
    choose(k.customPicker(2), 4);
    ASSERT_EQ(h.updates.size(), 1u);
    AppSettings expected;
    expected.modifierMap.alt = ModifierTarget::none;
    EXPECT_EQ(h.updates[0], expected);
    // With the custom flag set, a map equal to a preset still shows "Custom".
    h.window->setState({});
    EXPECT_EQ(k.preset()->picker()->currentIndex(), 2);
    // "Keep key positions" hands the preset's map on and hides the pickers.
    choose(k.preset(), 1);
    ASSERT_EQ(h.updates.size(), 2u);
    EXPECT_EQ(h.updates[1].modifierMap, keep);
    EXPECT_FALSE(h.window->customModifiers());
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(h.shown(k.customPicker(i)));

    // A stored map that is no preset: "Custom", its description and the pickers.
    Harness stored(with([&](SettingsState &s) { s.settings.modifierMap = none; }));
    EXPECT_FALSE(stored.window->customModifiers());
    EXPECT_EQ(stored.keyboard().preset()->picker()->currentIndex(), 2);
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(stored.shown(stored.keyboard().customPicker(i)));
        EXPECT_EQ(stored.keyboard().customPicker(i)->picker()->currentIndex(), 4);
    }
}

TEST(SettingsWindow, SwitchShortcutsChordAndTheBlockedWarning) {
    struct Case {
        bool hotkeys, sharing, blocked;
        model::SwitchModifiers chord;
        bool enabled, warning;
    };
    using C = model::SwitchModifiers;
    const Case cases[] = {
        {true, true, false, C::controlAltShift, true, false},
        {false, true, false, C::controlAlt, false, false},  // disabled, still showing the chord
        {true, true, true, C::controlAlt, true, true},
        {true, false, true, C::controlAltShift, true, false},  // sharing off hides the warning
    };
    for (const Case &c : cases) {
        Harness h(with([&](SettingsState &s) {
            s.settings.switchHotkeys = c.hotkeys;
            s.settings.sharing = c.sharing;
            s.settings.switchModifiers = c.chord;
            s.switch_hotkeys_blocked = c.blocked;
        }));
        KeyboardPage &k = h.keyboard();
        EXPECT_EQ(k.switchHotkeys()->toggle()->isChecked(), c.hotkeys);
        EXPECT_EQ(k.chord()->picker()->isEnabled(), c.enabled);
        EXPECT_EQ(k.chord()->picker()->currentIndex(), c.chord == C::controlAlt ? 1 : 0);
        EXPECT_EQ(h.shown(k.warning()), c.warning);
    }
    Harness h;
    EXPECT_EQ(h.keyboard().chord()->picker()->itemText(0), QStringLiteral("Ctrl+Alt+Shift+Super+Arrow keys"));
    EXPECT_EQ(h.keyboard().chord()->picker()->itemText(1), QStringLiteral("Ctrl+Alt+Super+Arrow keys"));
    choose(h.keyboard().chord(), 1);
    h.keyboard().switchHotkeys()->toggle()->click();
    ASSERT_EQ(h.updates.size(), 2u);
    EXPECT_EQ(h.updates[0].switchModifiers, C::controlAlt);
    EXPECT_FALSE(h.updates[1].switchHotkeys);
    // The second change starts from the first, not from the state the window was last given.
    EXPECT_EQ(h.updates[1].switchModifiers, C::controlAlt);
}

TEST(SettingsWindow, PointerAndLockPagesShowTheDefaultsAndTheDelayChoices) {
    Harness h;
    PointerPage &p = h.pointer();
    EXPECT_EQ(p.delay()->picker()->currentIndex(), 1);
    EXPECT_EQ(p.delay()->picker()->currentText(), QStringLiteral("Short (150 ms)"));
    EXPECT_TRUE(p.cornerGuard()->toggle()->isChecked());
    EXPECT_FALSE(p.pauseInFullscreen()->toggle()->isChecked());
    EXPECT_TRUE(p.hideCursor()->toggle()->isChecked());
    EXPECT_TRUE(h.lock().keepAwake()->toggle()->isChecked());
    EXPECT_FALSE(h.lock().lockSync()->toggle()->isChecked());

    struct Case {
        double stored;
        int shown;
    };
    for (const Case c :
         {Case{0, 0}, Case{0.3, 2}, Case{0.5, 3}, Case{0.2, -1}, Case{2, -1}, Case{0.15000001, -1}})
        EXPECT_EQ(Harness(with([&](SettingsState &s) { s.settings.switchDelay = c.stored; }))
                      .pointer()
                      .delay()
                      ->picker()
                      ->currentIndex(),
                  c.shown)
            << c.stored;

    Harness odd(with([](SettingsState &s) { s.settings.switchDelay = 0.2; }));
    choose(odd.pointer().delay(), 0);
    ASSERT_EQ(odd.updates.size(), 1u);
    EXPECT_EQ(odd.updates[0].switchDelay, 0.0);
    odd.window->setState(with([&](SettingsState &s) { s.settings = odd.updates[0]; }));
    choose(odd.pointer().delay(), 1);
    EXPECT_EQ(odd.updates.back().switchDelay, 0.15);
}
