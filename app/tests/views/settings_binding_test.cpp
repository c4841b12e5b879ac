// The settings window bound to a model on sim facilities and the fake core: each control
// reaches the model, the preferences and the core; the model's state reaches the window;
// the appearance and the language reach every open window at once.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>

#include "program/look_binding.h"
#include "program/main_window_binding.h"
#include "program/settings_binding.h"
#include "model/store_keys.h"
#include "model_fixture.h"
#include "views/settings/pages.h"
#include "views/style/controls.h"
#include "views/style/peer_text.h"

using model::AppSettings;
using views::SettingsWindow;
using views::without_isolation;

namespace {

struct SettingsBound : ::testing::Test, ModelFixture {
    std::unique_ptr<app::SettingsBinding> binding;

    void bind() {
        if (!model) make();
        binding = std::make_unique<app::SettingsBinding>(*model, defaults);
    }
    void TearDown() override {
        binding.reset();
        if (model) model->shutdown();
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents();
    }
    static void settle() { QCoreApplication::processEvents(); }
    SettingsWindow &window() {
        settle();
        return binding->window();
    }
    QString stored_settings() const { return defaults.values.value(model::keys::settings).toString(); }
};

void choose(views::PickerRow *row, int index) {
    row->picker()->setCurrentIndex(index);
    emit row->picker()->activated(index);
}

// One control used once from the default settings: the change it must make to them, and
// the core command it must lead to (empty when the change is not the core's).
struct ControlCase {
    const char *name;
    std::function<void(SettingsWindow &)> use;
    std::function<void(AppSettings &)> change;
    const char *core_call;
    bool choice;  // a picker or segment: choosing it again is possible and must do nothing
};

const std::vector<ControlCase> &control_cases() {
    using T = model::ModifierTarget;
    static const std::vector<ControlCase> cases{
        {"clipboard", [](SettingsWindow &w) { w.general()->clipboard()->toggle()->click(); },
         [](AppSettings &s) { s.clipboard = true; }, "", false},
        {"paired only", [](SettingsWindow &w) { w.general()->pairedOnly()->toggle()->click(); },
         [](AppSettings &s) { s.pairedOnly = false; }, "set_require_pairing", false},
        {"diagnostics", [](SettingsWindow &w) { w.general()->diagnostics()->toggle()->click(); },
         [](AppSettings &s) { s.diagnostics = true; }, "", false},
        {"appearance", [](SettingsWindow &w) { w.general()->appearance()->buttons()[1]->click(); },
         [](AppSettings &s) { s.theme = model::AppTheme::light; }, "", true},
        {"language", [](SettingsWindow &w) { choose(w.general()->language(), 1); },
         [](AppSettings &s) { s.language = model::AppLanguage::chinese; }, "", true},
        {"modifier preset", [](SettingsWindow &w) { choose(w.keyboard()->preset(), 1); },
         [](AppSettings &s) {
             s.modifierMap = {T::command, T::control, T::option};
         },
         "set_modifier_map", true},
        {"custom modifier",
         [](SettingsWindow &w) {
             choose(w.keyboard()->preset(), 2);
             choose(w.keyboard()->customPicker(0), 3);
         },
         [](AppSettings &s) { s.modifierMap.control = T::shift; }, "set_modifier_map", true},
        {"switch shortcuts", [](SettingsWindow &w) { w.keyboard()->switchHotkeys()->toggle()->click(); },
         [](AppSettings &s) { s.switchHotkeys = false; }, "", false},
        {"switch chord", [](SettingsWindow &w) { choose(w.keyboard()->chord(), 1); },
         [](AppSettings &s) { s.switchModifiers = model::SwitchModifiers::controlAlt; }, "", true},
        {"switch delay", [](SettingsWindow &w) { choose(w.pointer()->delay(), 3); },
         [](AppSettings &s) { s.switchDelay = 0.5; }, "", true},
        {"corner guard", [](SettingsWindow &w) { w.pointer()->cornerGuard()->toggle()->click(); },
         [](AppSettings &s) { s.cornerGuard = false; }, "", false},
        {"fullscreen pause", [](SettingsWindow &w) { w.pointer()->pauseInFullscreen()->toggle()->click(); },
         [](AppSettings &s) { s.pauseInFullscreen = true; }, "", false},
        {"hide cursor", [](SettingsWindow &w) { w.pointer()->hideCursor()->toggle()->click(); },
         [](AppSettings &s) { s.hideCursorOnLeave = false; }, "", false},
        {"keep awake", [](SettingsWindow &w) { w.lock()->keepAwake()->toggle()->click(); },
         [](AppSettings &s) { s.keepAwake = false; }, "", false},
        {"lock together", [](SettingsWindow &w) { w.lock()->lockSync()->toggle()->click(); },
         [](AppSettings &s) { s.lockSync = true; }, "", false},
    };
    return cases;
}

}  // namespace

TEST_F(SettingsBound, EveryControlChangesExactlyItsFieldAndChoosingItAgainDoesNothing) {
    for (const ControlCase &c : control_cases()) {
        SCOPED_TRACE(c.name);
        ModelFixture fixture;
        fixture.make();
        app::SettingsBinding bound(*fixture.model, fixture.defaults);
        QCoreApplication::processEvents();
        const AppSettings before = fixture.model->settings();
        const int writes = fixture.defaults.writes;
        c.use(bound.window());
        QCoreApplication::processEvents();
        AppSettings expected = before;
        c.change(expected);
        EXPECT_EQ(fixture.model->settings(), expected);
        EXPECT_GT(fixture.defaults.writes, writes);
        EXPECT_EQ(model::read_settings(
                      fixture.defaults.values.value(model::keys::settings).toString().toStdString()),
                  std::optional<AppSettings>(expected));
        if (*c.core_call) {
            EXPECT_EQ(ModelFixture::count(c.core_call), 1);
        }
        // The window shows the value in force.
        EXPECT_EQ(bound.window().state().settings, expected);
        if (!c.choice) continue;
        // Choosing the value in force again: nothing saved, nothing sent, nothing applied.
        const int writes_after = fixture.defaults.writes;
        const std::size_t calls_after = fake_core::calls().size();
        c.use(bound.window());
        QCoreApplication::processEvents();
        EXPECT_EQ(fixture.model->settings(), expected);
        EXPECT_EQ(fixture.defaults.writes, writes_after);
        EXPECT_EQ(fake_core::calls().size(), calls_after);
        fixture.model->shutdown();
    }
}

// What a screen reader does with a control: an action of its accessibility interface.
void act(QWidget *control, const QString &action) {
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(control);
    ASSERT_TRUE(accessible && accessible->actionInterface());
    ASSERT_TRUE(accessible->actionInterface()->actionNames().contains(action));
    accessible->actionInterface()->doAction(action);
}

TEST_F(SettingsBound, AccessibilityActionsChangeTheSettingsAndThePictureFollows) {
    const QString toggle = QAccessibleActionInterface::toggleAction();
    struct Case {
        const char *name;
        std::function<void(SettingsWindow &)> use;
        std::function<void(AppSettings &)> change;
        std::function<bool(SettingsWindow &)> shows_change;
    };
    const Case cases[] = {
        {"paired only", [&](SettingsWindow &w) { act(w.general()->pairedOnly()->toggle(), toggle); },
         [](AppSettings &s) { s.pairedOnly = false; },
         [](SettingsWindow &w) { return !w.general()->pairedOnly()->toggle()->isChecked(); }},
        {"lock together", [&](SettingsWindow &w) { act(w.lock()->lockSync()->toggle(), toggle); },
         [](AppSettings &s) { s.lockSync = true; },
         [](SettingsWindow &w) { return w.lock()->lockSync()->toggle()->isChecked(); }},
        {"keep awake", [&](SettingsWindow &w) { act(w.lock()->keepAwake()->toggle(), toggle); },
         [](AppSettings &s) { s.keepAwake = false; },
         [](SettingsWindow &w) { return !w.lock()->keepAwake()->toggle()->isChecked(); }},
        {"appearance", [&](SettingsWindow &w) { act(w.general()->appearance()->buttons()[1], toggle); },
         [](AppSettings &s) { s.theme = model::AppTheme::light; },
         [](SettingsWindow &w) { return w.general()->appearance()->current() == 1; }},
        // A list set without a click (no `activated`).
        {"switch delay", [](SettingsWindow &w) { w.pointer()->delay()->picker()->setCurrentIndex(3); },
         [](AppSettings &s) { s.switchDelay = 0.5; },
         [](SettingsWindow &w) { return w.pointer()->delay()->picker()->currentIndex() == 3; }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ModelFixture fixture;
        fixture.make();
        app::SettingsBinding bound(*fixture.model, fixture.defaults);
        QCoreApplication::processEvents();
        AppSettings expected = fixture.model->settings();
        c.use(bound.window());
        QCoreApplication::processEvents();
        c.change(expected);
        EXPECT_EQ(fixture.model->settings(), expected);
        EXPECT_EQ(model::read_settings(
                      fixture.defaults.values.value(model::keys::settings).toString().toStdString()),
                  std::optional<AppSettings>(expected));
        EXPECT_TRUE(c.shows_change(bound.window()));
        fixture.model->shutdown();
    }
}

TEST_F(SettingsBound, PageIsKeptInThePreferences) {
    struct Case {
        std::optional<QString> stored;
        views::SettingsPage opens;
    };
    const Case cases[] = {
        {std::nullopt, views::SettingsPage::general},
        {QStringLiteral("keyboard"), views::SettingsPage::keyboard},
        {QStringLiteral("lock"), views::SettingsPage::lock},
        {QStringLiteral("advanced"), views::SettingsPage::general},
    };
    for (const Case &c : cases) {
        ModelFixture fixture;
        if (c.stored) fixture.defaults.values.insert(QString::fromLatin1(app::settings_page_key), *c.stored);
        fixture.make();
        app::SettingsBinding bound(*fixture.model, fixture.defaults);
        bound.present();
        EXPECT_EQ(bound.window().page(), c.opens);
        fixture.model->shutdown();
    }
    bind();
    binding->present();
    binding->window().tabs()->setCurrentIndex(int(views::SettingsPage::pointer));
    EXPECT_EQ(defaults.values.value(QString::fromLatin1(app::settings_page_key)), QStringLiteral("pointer"));
    // Closed and opened again, the window shows the page last shown.
    binding->window().close();
    defaults.values.insert(QString::fromLatin1(app::settings_page_key), QStringLiteral("lock"));
    binding->present();
    EXPECT_EQ(binding->window().page(), views::SettingsPage::lock);
}

TEST_F(SettingsBound, LaunchAtLoginFollowsTheLoginItemAndARefusalSpringsBack) {
    using S = platform::LoginStatus;
    struct Case {
        S status;
        bool on;
    };
    for (const Case c : {Case{S::notRegistered, false}, Case{S::notFound, false}, Case{S::enabled, true},
                         Case{S::requiresApproval, true}}) {
        ModelFixture fixture;
        fixture.login.current = c.status;
        fixture.make();
        app::SettingsBinding bound(*fixture.model, fixture.defaults);
        bound.present();  // opening reads the status again
        QCoreApplication::processEvents();
        EXPECT_EQ(bound.window().state().launch_at_login, c.on);
        EXPECT_EQ(bound.window().general()->launchAtLogin()->toggle()->isChecked(), c.on);
        fixture.model->shutdown();
    }
    bind();
    binding->present();
    views::Switch *toggle = window().general()->launchAtLogin()->toggle();
    toggle->click();
    EXPECT_EQ(login.current, S::enabled);
    EXPECT_TRUE(window().general()->launchAtLogin()->toggle()->isChecked());
    login.failure = QStringLiteral("read-only folder");
    toggle->click();
    settle();
    EXPECT_EQ(model->lastError(),
              std::optional<QString>(QStringLiteral("Could not change launch at login: read-only folder")));
    EXPECT_TRUE(toggle->isChecked());
    EXPECT_EQ(login.current, S::enabled);
}

TEST_F(SettingsBound, ModelStateReachesTheOpenWindow) {
    bind();
    binding->present();
    // Without input sharing the shortcuts cannot be taken: the warning shows while sharing is on.
    EXPECT_TRUE(model->switchHotkeysBlocked());
    window().setPage(views::SettingsPage::keyboard);
    EXPECT_TRUE(window().keyboard()->warning()->isVisibleTo(&window()));
    AppSettings next = model->settings();
    next.sharing = false;
    model->updateSettings(next);
    EXPECT_FALSE(window().keyboard()->warning()->isVisibleTo(&window()));
    // Settings changed elsewhere (the main window, the guide) show at once.
    next = model->settings();
    next.lockSync = true;
    next.diagnostics = false;
    model->updateSettings(next);
    EXPECT_TRUE(window().lock()->lockSync()->toggle()->isChecked());
    EXPECT_FALSE(window().general()->diagnostics()->toggle()->isChecked());
    // Until an updater is bound: only the version.
    EXPECT_FALSE(window().general()->automaticChecks()->isVisibleTo(&window()));
    EXPECT_FALSE(window().general()->version()->text().isEmpty());
    int checks = 0;
    binding->setUpdateActions({nullptr, [&] { ++checks; }, nullptr});
    views::UpdateState updates;
    updates.available = true;
    updates.version = QStringLiteral("1.2.0 (3)");
    binding->setUpdates(updates);
    EXPECT_EQ(without_isolation(window().general()->version()->text()), QStringLiteral("1.2.0 (3)"));
    window().general()->checkButton()->click();
    EXPECT_EQ(checks, 1);
}

TEST_F(SettingsBound, TheFileDomainRowSwitchesTheDomainOnAndGoesAway) {
    // A stand-in domain helper: switched off while the marker exists, else on.
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString marker = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
                           QStringLiteral("/mavrole/files-disabled");
    ASSERT_TRUE(QDir().mkpath(QFileInfo(marker).absolutePath()));
    QFile(marker).open(QIODevice::WriteOnly);
    const QString helper = folder.filePath(QStringLiteral("helper"));
    {
        QFile script(helper);
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        script.write("#!/bin/sh\n[ -e \"" + marker.toUtf8() + "\" ] && exit 3\nexit 0\n");
    }
    QFile::setPermissions(helper, QFile::ReadOwner | QFile::ExeOwner);
    files::RemoteFiles::Options options;
    options.container = folder.filePath(QStringLiteral("container")).toStdString();
    QDir().mkpath(QString::fromStdString(*options.container));
    options.helper = files::DomainHelper(helper.toStdString());
    remote_files = options;
    seed(model::keys::settings, R"({"clipboard":true})");
    bind();
    binding->present();
    views::FormRow *row = window().general()->filesRow();
    QTRY_VERIFY_WITH_TIMEOUT(row->isVisibleTo(&window()), 5000);
    window().general()->filesButton()->click();
    EXPECT_FALSE(QFile::exists(marker));
    // The state is read again at once, not after the helper's interval.
    QTRY_COMPARE_WITH_TIMEOUT(model->fileDomain(), files::FileDomain::enabled, 5000);
    settle();
    EXPECT_FALSE(row->isVisibleTo(&window()));
    // Clipboard off hides the row whatever the domain's state.
    QFile(marker).open(QIODevice::WriteOnly);
    model->openFileDomainSettings();
    model->refreshFileDomain();
    QTRY_COMPARE_WITH_TIMEOUT(model->fileDomain(), files::FileDomain::disabled, 5000);
    settle();
    EXPECT_TRUE(row->isVisibleTo(&window()));
    window().general()->clipboard()->toggle()->click();
    settle();
    EXPECT_FALSE(row->isVisibleTo(&window()));
    QFile::remove(marker);
}

TEST_F(SettingsBound, AppearanceAndLanguageReachWindowsAlreadyOpen) {
    seed(model::keys::settings, R"({"language":"en-US","theme":"light"})");
    make();
    app::LookBinding look(*model);
    app::MainWindowBinding main(*model, nullptr);
    bind();
    up("p1", "Desk");
    model->togglePointerLock();
    main.present();
    binding->present();
    settle();
    auto notice_title = [&] {
        return without_isolation(
            main.window().notices()->notices().last()->findChild<QLabel *>(QStringLiteral("title"))->text());
    };
    auto connect_button = [&] {
        settle();
        return main.window().deviceRows().first()->findChildren<QPushButton *>().first()->text();
    };
    auto *footer = main.window().findChild<QLabel *>(QStringLiteral("footer"));
    ASSERT_NE(footer, nullptr);
    auto *detail = main.window().findChild<QLabel *>(QStringLiteral("sharing-detail"));
    ASSERT_NE(detail, nullptr);
    QTabWidget *tabs = binding->window().tabs();
    EXPECT_EQ(footer->text(), QStringLiteral("Press Ctrl+Alt+Super+Esc at any time to come back to this "
                                             "computer. Connections are encrypted."));
    EXPECT_EQ(tabs->tabText(0), QStringLiteral("General"));
    EXPECT_EQ(notice_title(), QStringLiteral("The pointer is locked to this screen"));
    EXPECT_EQ(connect_button(), QStringLiteral("Connect"));
    // The sheets over the main window follow too.
    main.showAddDevice();
    ASSERT_NE(main.permissionGuide(), nullptr);  // opened with the window: no diagnostics choice yet
    EXPECT_EQ(main.permissionGuide()->doneButton()->text(), QStringLiteral("Get Started"));
    EXPECT_EQ(main.addDeviceSheet()->addButton()->text(), QStringLiteral("Add"));
    EXPECT_FALSE(views::is_dark(main.window().palette()));

    // Dark, chosen in the settings window: both windows take the dark palette.
    binding->window().general()->appearance()->buttons()[2]->click();
    settle();
    EXPECT_EQ(model->settings().theme, model::AppTheme::dark);
    EXPECT_TRUE(views::is_dark(QApplication::palette()));
    EXPECT_TRUE(views::is_dark(main.window().palette()));
    EXPECT_TRUE(views::is_dark(binding->window().palette()));
    EXPECT_TRUE(views::is_dark(binding->window().general()->palette()));

    // Japanese: texts of both windows, those the binding makes included, change at once.
    choose(binding->window().general()->language(), 3);
    for (int i = 0; i < 3; ++i) settle();
    EXPECT_EQ(defaults.values.value(model::keys::languages).toStringList(),
              QStringList{QStringLiteral("ja")});
    EXPECT_EQ(tabs->tabText(0), QStringLiteral("一般"));
    EXPECT_EQ(binding->window().windowTitle(), QStringLiteral("Mavrole の設定"));
    EXPECT_EQ(
        footer->text(),
        QStringLiteral(
            "Ctrl+Alt+Super+Esc を押すといつでもこのコンピュータに戻れます。接続は暗号化されています。"));
    EXPECT_EQ(without_isolation(detail->text()), QStringLiteral("ほかのデバイスの接続を待っています"));
    EXPECT_EQ(notice_title(), QStringLiteral("ポインタはこの画面にロックされています"));
    EXPECT_EQ(connect_button(), QStringLiteral("接続"));
    EXPECT_EQ(main.permissionGuide()->doneButton()->text(), QStringLiteral("使い始める"));
    EXPECT_EQ(main.addDeviceSheet()->addButton()->text(), QStringLiteral("追加"));
    EXPECT_EQ(binding->window().general()->language()->picker()->currentIndex(), 3);
    EXPECT_EQ(binding->window().general()->language()->picker()->itemText(0),
              QStringLiteral("システムに合わせる"));

    // Chinese: its own catalog.
    choose(binding->window().general()->language(), 1);
    for (int i = 0; i < 3; ++i) settle();
    EXPECT_EQ(tabs->tabText(0), QStringLiteral("通用"));
    EXPECT_EQ(footer->text(), QStringLiteral("按 Ctrl+Alt+Super+Esc 可随时回到本机。连接已加密。"));
    EXPECT_EQ(without_isolation(detail->text()), QStringLiteral("等待其他设备连接"));

    // Back to English and light for the tests that follow.
    choose(binding->window().general()->language(), 2);
    for (int i = 0; i < 3; ++i) settle();
    EXPECT_EQ(tabs->tabText(0), QStringLiteral("General"));
    binding->window().general()->appearance()->buttons()[1]->click();
    settle();
    EXPECT_FALSE(views::is_dark(main.window().palette()));
}
