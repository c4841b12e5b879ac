// Every window and state, drawn offscreen in English and Japanese, light and dark, at the
// scale the run was started with (QT_SCALE_FACTOR), saved as PNG under the build tree:
// png/scale-<n>/<language>-<scheme>/<picture>.png. Each picture is also checked for text
// that does not fit its label or button, and for controls without an accessible name.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAccessible>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QStyleOptionButton>
#include <QTest>
#include <QThreadPool>
#include <QTranslator>

#include "i18n/catalog.h"
#include "model/reason_messages.h"
#include "model/store_keys.h"
#include "model_fixture.h"
#include "program/hud_binding.h"
#include "program/main_window_binding.h"
#include "program/prompt_binding.h"
#include "program/settings_binding.h"
#include "views/arrangement/arrangement_view.h"
#include "views/main/peer_input.h"
#include "views/settings/pages.h"
#include "views/style/text.h"
#include "views/tray/tray_menu.h"

namespace {

struct Look {
    const char *language;  // a locale name
    views::Appearance scheme;
    QString folder() const {
        return QString::fromLatin1(language).left(2) +
               (scheme == views::Appearance::dark ? QStringLiteral("-dark") : QStringLiteral("-light"));
    }
};

const Look looks[] = {
    {"en_US", views::Appearance::light},
    {"en_US", views::Appearance::dark},
    {"ja_JP", views::Appearance::light},
    {"ja_JP", views::Appearance::dark},
};

// The run's folder: its scale, or the name of the screen it fits windows to.
QString scale_folder() {
    if (qEnvironmentVariableIsSet("MAVROLE_PICTURES_FIT"))
        return qEnvironmentVariable("MAVROLE_PICTURES_FIT");
    const QByteArray scale = qgetenv("QT_SCALE_FACTOR");
    return QStringLiteral("scale-") + (scale.isEmpty() ? QStringLiteral("1") : QString::fromLatin1(scale));
}

// Text that does not fit where it is shown, and controls a screen reader could not name.
QStringList faults(QWidget *root) {
    QStringList out;
    for (QLabel *label : root->findChildren<QLabel *>()) {
        if (!label->isVisibleTo(root) || qobject_cast<views::ElidedLabel *>(label) ||
            label->text().isEmpty() || label->pixmap().cacheKey() != 0)
            continue;
        const QString what = QStringLiteral("label \"") + label->text().left(40) + QStringLiteral("\"");
        if (label->wordWrap()) {
            if (label->heightForWidth(label->width()) > label->height() + 1)
                out << what + QStringLiteral(" cut at the bottom");
        } else if (label->sizeHint().width() > label->width() + 1) {
            out << what + QStringLiteral(" cut at the side");
        }
    }
    for (QAbstractButton *button : root->findChildren<QAbstractButton *>()) {
        if (!button->isVisibleTo(root)) continue;
        QAccessibleInterface *a = QAccessible::queryAccessibleInterface(button);
        const QString name = a ? a->text(QAccessible::Name) : QString();
        QString text = button->text();
        text.remove(QLatin1Char('&'));
        if (name.isEmpty())
            out << QStringLiteral("button without an accessible name: ") + button->objectName();
        else if (!text.isEmpty() && name != text)
            out << QStringLiteral("button \"") + text + QStringLiteral("\" named \"") + name +
                       QStringLiteral("\"");
        if (button->sizeHint().width() > button->width() + 1)
            out << QStringLiteral("button \"") + text + QStringLiteral("\" squeezed");
    }
    return out;
}

// A window that does not fit the room its screen gives it (the work area less a window
// manager's frame, up to 44 device pixels high and 12 wide), or that cuts, squeezes or
// hides a control: every control lies inside the window, or inside a scroll area that
// scrolls to it; no layout is squeezed below its least size (its rows would overlap); no
// button's text is wider than the room its style gives the text.
QStringList fit_faults(QWidget *window) {
    QStringList out;
    const QScreen *screen = window->screen();
    const QRect area = screen->availableGeometry();
    const double ratio = screen->devicePixelRatio();
    if (window->width() + 12 / ratio > area.width() || window->height() + 44 / ratio > area.height())
        out << QStringLiteral("window %1×%2 does not fit the work area %3×%4")
                   .arg(window->width())
                   .arg(window->height())
                   .arg(area.width())
                   .arg(area.height());
    auto shown = [&](QWidget *w) { return w->isVisibleTo(window) && !w->isWindow(); };
    QList<QWidget *> controls;
    for (QWidget *w : window->findChildren<QWidget *>()) {
        if (!shown(w) || w->window() != window) continue;
        const bool control = qobject_cast<QAbstractButton *>(w) || qobject_cast<QComboBox *>(w) ||
                             qobject_cast<QLineEdit *>(w) || qobject_cast<QAbstractSlider *>(w) ||
                             (qobject_cast<QLabel *>(w) && !static_cast<QLabel *>(w)->text().isEmpty()) ||
                             qobject_cast<views::ArrangementView *>(w);
        if (control && !qobject_cast<QScrollBar *>(w->parentWidget()) &&
            !qobject_cast<QAbstractScrollArea *>(w->parentWidget()))
            controls << w;
        if (QLayout *layout = w->layout(); layout && !qobject_cast<QScrollArea *>(w)) {
            const int least = layout->hasHeightForWidth() ? layout->totalMinimumHeightForWidth(w->width())
                                                          : layout->totalMinimumSize().height();
            if (w->width() + 1 < layout->totalMinimumSize().width() || w->height() + 1 < least)
                out << QStringLiteral("%1 \"%2\" squeezed to %3×%4 below %5×%6")
                           .arg(QString::fromLatin1(w->metaObject()->className()), w->objectName())
                           .arg(w->width())
                           .arg(w->height())
                           .arg(layout->totalMinimumSize().width())
                           .arg(least);
        }
    }
    for (QWidget *control : controls) {
        QString name = control->accessibleName().left(30);
        if (name.isEmpty()) name = control->objectName();
        const QString what = QString::fromLatin1(control->metaObject()->className()) + QStringLiteral(" \"") +
                             name + QStringLiteral("\"");
        // Up through the parents: each holds the control whole, but a scroll area's view,
        // which holds it when it scrolls that way.
        QRect r = control->rect();
        for (QWidget *w = control; w != window; w = w->parentWidget()) {
            const QRect in_parent = r.translated(w->pos());
            QWidget *parent = w->parentWidget();
            if (auto *area = qobject_cast<QAbstractScrollArea *>(parent ? parent->parentWidget() : nullptr);
                area && area->viewport() == parent) {
                const bool sideways = in_parent.left() < 0 || in_parent.right() >= parent->width();
                const bool up_down = in_parent.top() < 0 || in_parent.bottom() >= parent->height();
                if ((sideways && area->horizontalScrollBarPolicy() == Qt::ScrollBarAlwaysOff) ||
                    (up_down && area->verticalScrollBarPolicy() == Qt::ScrollBarAlwaysOff))
                    out << what +
                               QStringLiteral(" out of the view of a scroll area that does not scroll there");
                r = parent->rect();  // from here on, the view
                continue;
            }
            if (!parent->rect().contains(in_parent)) {
                out << what + QStringLiteral(" cut by %1 \"%2\" (%3,%4 %5×%6 in %7×%8)")
                                  .arg(QString::fromLatin1(parent->metaObject()->className()),
                                       parent->objectName())
                                  .arg(in_parent.x())
                                  .arg(in_parent.y())
                                  .arg(in_parent.width())
                                  .arg(in_parent.height())
                                  .arg(parent->width())
                                  .arg(parent->height());
                break;
            }
            r = in_parent;
        }
        if (auto *button = qobject_cast<QPushButton *>(control); button && !button->text().isEmpty()) {
            QStyleOptionButton option;
            option.initFrom(button);
            option.text = button->text();
            option.icon = button->icon();
            option.iconSize = button->iconSize();
            const QRect room =
                button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button);
            QString text = button->text();
            text.remove(QLatin1Char('&'));
            const int needed = button->fontMetrics().horizontalAdvance(text) +
                               (button->icon().isNull() ? 0 : button->iconSize().width() + 4);
            if (needed > room.width())
                out << what + QStringLiteral(" text %1 wide in %2").arg(needed).arg(room.width());
        }
    }
    return out;
}

struct Pictures : ::testing::Test, ModelFixture {
    QTranslator *catalog = nullptr;
    Look look{};
    QStringList problems;

    void use(const Look &l) {
        look = l;
        if (catalog) {
            QCoreApplication::removeTranslator(catalog);
            delete catalog;
        }
        const QLocale locale(QString::fromLatin1(l.language));
        QLocale::setDefault(locale);
        catalog = i18n::install_catalog(locale);
        ASSERT_NE(catalog, nullptr);
        views::apply_appearance(l.scheme);
    }
    void TearDown() override {
        if (catalog) QCoreApplication::removeTranslator(catalog);
        delete catalog;
        EXPECT_TRUE(problems.isEmpty()) << problems.join(QLatin1Char('\n')).toStdString();
    }
    void save(QWidget *widget, const QString &name, bool check_fit = false) {
        for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
        const QString dir = QStringLiteral(MAVROLE_VIEWS_PNG_DIR) + QLatin1Char('/') + scale_folder() +
                            QLatin1Char('/') + look.folder();
        QDir().mkpath(dir);
        const QString file = dir + QLatin1Char('/') + name + QStringLiteral(".png");
        EXPECT_TRUE(widget->grab().save(file)) << file.toStdString();
        for (const QString &fault : faults(widget) + (check_fit ? fit_faults(widget) : QStringList()))
            problems << look.folder() + QLatin1Char('/') + name + QStringLiteral(": ") + fault;
    }
    // A model holding every kind of device, transfer and notice.
    void populate() {
        seed(model::keys::knownPeers,
             R"([{"id":"off1","name":"Studio iMac","address":"10.0.0.7","port":42421,"platform":"macos"}])");
        seed(model::keys::trustedPeers, R"([{"peer_id":"off1","fingerprint":")" + std::string(64, 'a') +
                                            R"("},{"peer_id":"c1","fingerprint":")" + std::string(64, 'b') +
                                            R"("}])");
        seed(model::keys::placements, R"([{"peer_id":"c1","offset":{"x":1920,"y":0},"updated_ms":1}])");
        seed(model::keys::settings,
             R"({"clipboard":true,"diagnostics":true,"manualAddresses":["10.0.0.9"]})");
        make();
        event(R"({"event":"started"})");
        connected("c1", "Workstation", "10.0.0.21", "windows");
        connected("in1", "<img src=x> \u202Eevil", "incoming", "linux");
        up("on1", "Pixel 8", "10.0.0.33", "android");
        up("cn1", "A very long device name that goes on and on beyond the width of the row",
           "192.168.100.200");
        event(R"({"event":"connecting","peer_id":"cn1"})");
        // The pairing question is before this user: the row says so instead of offering "Connect".
        event(R"({"event":"pairing_requested","peer_id":"on1","code":"123456"})");
        // A notice of the model's own, as while the preferences cannot be saved (its longest).
        const auto text = [](const char *source) {
            return QCoreApplication::translate("model::AppModel", source);
        };
        model->addNotice(
            {text("Changes to the preferences cannot be saved"),
             text("Writing %1 failed: %2.")
                     .arg(QStringLiteral("/home/user/.config/mavrole/mavrole.conf"),
                          QStringLiteral("No space left on device")) +
                 QLatin1Char('\n') +
                 text("Changes stay in force while Mavrole runs; saving is tried again with the next change "
                      "and when Mavrole quits.")});
        event(
            R"({"event":"files_sending","transfer":3,"peer_id":"c1","name":"Quarterly report final version (2).pdf","items":1,"sent":12300000,"total":45600000})");
        event(
            R"({"event":"files_receiving","transfer":3,"peer_id":"gone","name":"holiday-photos-2024-with-an-unusually-long-folder-name","items":14,"received":900,"total_size":300})");
    }
};

TEST_F(Pictures, EveryWindowAndState) {
    for (const Look &l : looks) {
        use(l);
        {
            // First start: nothing found yet, input access missing.
            ModelFixture first;
            first.trusted = false;
            first.make();
            app::MainWindowBinding bound(*first.model, nullptr);
            bound.present();
            save(&bound.window(), QStringLiteral("main-empty"));
            ASSERT_NE(bound.permissionGuide(), nullptr);
            save(bound.permissionGuide(), QStringLiteral("guide-not-allowed"));
        }
        {
            // An X server without XTEST: the guide says what is missing.
            ModelFixture bare;
            bare.trusted = false;
            bare.missing_extension = "XTEST";
            bare.make();
            app::MainWindowBinding bound(*bare.model, nullptr);
            bound.present();
            ASSERT_NE(bound.permissionGuide(), nullptr);
            save(bound.permissionGuide(), QStringLiteral("guide-no-xtest"));
        }
        {
            // Another user's program holds the connection port: the failure says so.
            ModelFixture held;
            held.seed(model::keys::settings, R"({"diagnostics":false})");
            held.port_holder = [](std::uint16_t) {
                return platform::PortHolder{platform::PortHolder::Kind::other_user, 1001, "alice", {}, {}};
            };
            held.make();
            held.event(R"({"event":"error","reason_code":"control_port_unavailable",)"
                       R"("message":"control port failed: bind: Address already in use"})");
            QThreadPool::globalInstance()->waitForDone();
            QCoreApplication::processEvents();
            app::MainWindowBinding bound(*held.model, nullptr);
            bound.present();
            save(&bound.window(), QStringLiteral("main-port-taken"));
        }
        {
            // Another computer drives this one: the line under the switch names it.
            // Input sharing on sims, so that its event tap is in place and no warning shows.
            platform::SimHotkeys *hotkeys = nullptr;
            std::unique_ptr<input::InputSharing> sharing = sim_input_sharing(hotkeys, input::system_clock());
            ModelFixture driven;
            driven.input_sharing = sharing.get();
            driven.seed(model::keys::settings, R"({"diagnostics":false})");
            driven.seed(model::keys::placements,
                        R"([{"peer_id":"c1","offset":{"x":1920,"y":0},"updated_ms":1}])");
            driven.make();
            driven.event(R"({"event":"started"})");
            driven.connected("c1", "Workstation", "10.0.0.21", "windows");
            driven.event(R"({"event":"remote_control_started","peer_id":"c1"})");
            app::MainWindowBinding bound(*driven.model, nullptr);
            bound.present();
            save(&bound.window(), QStringLiteral("main-driven"));
        }
        {
            ModelFixture narrow;
            narrow.make();
            app::MainWindowBinding bound(*narrow.model, nullptr);
            bound.present();
            bound.window().resize(views::MainWindow::min_width, 500);
            save(&bound.window(), QStringLiteral("main-narrow"));
        }
        {
            // Started isolated by scripts/run: only loopback, and the card says why.
            ModelFixture isolated;
            isolated.path.loopback_only = true;
            isolated.make();
            app::MainWindowBinding bound(*isolated.model, nullptr);
            bound.setIsolated(true);
            bound.present();
            save(&bound.window(), QStringLiteral("main-isolated"));
        }
        {
            // The same with devices paired before, all offline: a note above their rows says why.
            ModelFixture isolated;
            isolated.path.loopback_only = true;
            isolated.seed(
                model::keys::knownPeers,
                R"([{"id":"d1","name":"Desk","address":"10.0.0.12","port":42421,"platform":"linux"}])");
            isolated.seed(model::keys::trustedPeers,
                          R"([{"peer_id":"d1","fingerprint":")" + std::string(64, 'a') + R"("}])");
            isolated.make();
            app::MainWindowBinding bound(*isolated.model, nullptr);
            bound.setIsolated(true);
            bound.present();
            save(&bound.window(), QStringLiteral("main-isolated-known"));
        }
        {
            // A typed name that does not resolve: its row says so once, in full, the sheet
            // growing to hold the longer text.
            ModelFixture lone;
            lone.make();
            app::MainWindowBinding bound(*lone.model, nullptr);
            bound.present();
            bound.showAddDevice();
            views::AddDeviceSheet *sheet = bound.addDeviceSheet();
            sheet->field()->setText(QStringLiteral("office-pc"));
            sheet->submit();
            // Its row shows first as searching, on one line; the outcome takes two.
            for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
            lone.event(
                R"({"event":"manual_addresses","addresses":[{"address":"office-pc","status":"unresolved",
                "error":"Host not found (non-authoritative), try again later"}]})");
            save(sheet, QStringLiteral("add-device-unresolved"));
            int shown = 0;
            for (QLabel *label : sheet->findChildren<QLabel *>())
                if (label->isVisibleTo(sheet) && label->text().contains(QStringLiteral("try again later")))
                    ++shown;
            EXPECT_EQ(shown, 1) << look.folder().toStdString();
        }
        {
            // Pairing requests turned away after this user declined one, and a device whose
            // own user ended the pairing: the notice, and the row that says so. Then a device
            // turned away while a pairing is under way, its row offering "Connect", or not listed.
            ModelFixture held;
            held.seed(model::keys::trustedPeers,
                      R"([{"peer_id":"d1","fingerprint":")" + std::string(64, 'a') + R"("}])");
            held.make();
            held.event(R"({"event":"started"})");
            held.up("d1", "Desk", "10.0.0.12");
            held.up("l1", "Laptop", "10.0.0.13");
            held.event(R"({"event":"unpaired","peer_id":"d1","by_peer":true})");
            held.event(R"({"event":"pairing_requests","paused":true,"busy":false,"resumes_in_ms":30000})");
            app::MainWindowBinding bound(*held.model, nullptr);
            bound.present();
            save(&bound.window(), QStringLiteral("main-pairing-paused"));
            held.event(R"({"event":"pairing_requests","paused":false,"busy":true,
                "turned_away":{"peer_id":"l1","name":"Laptop"}})");
            save(&bound.window(), QStringLiteral("main-pairing-turned-away"));
            held.event(R"({"event":"pairing_requests","paused":false,"busy":true,
                "turned_away":{"peer_id":"x1","name":"Conference Room Workstation"}})");
            save(&bound.window(), QStringLiteral("main-pairing-turned-away-unlisted"));
        }
        {
            // This computer's identity is new: the notice, and the row of a paired desk that
            // knows only the old one and refused it.
            ModelFixture renewed;
            renewed.seed(model::keys::trustedPeers,
                         R"([{"peer_id":"d1","fingerprint":")" + std::string(64, 'a') + R"("}])");
            renewed.make();
            renewed.event(R"({"event":"started","identity_created":true})");
            renewed.up("d1", "Desk", "10.0.0.12");
            renewed.event(R"({"event":"unpaired","peer_id":"d1","by_peer":true})");
            app::MainWindowBinding bound(*renewed.model, nullptr);
            bound.present();
            save(&bound.window(), QStringLiteral("main-new-identity"));
        }
        {
            // A paired desk connected, but the clipboard and files cannot reach it (a
            // firewall): its notice says what to check.
            ModelFixture walled;
            walled.seed(model::keys::trustedPeers,
                        R"([{"peer_id":"d1","fingerprint":")" + std::string(64, 'a') + R"("}])");
            model::Platform platform = walled.facilities();
            platform.data_link_grace = std::chrono::milliseconds(0);
            walled.model = std::make_unique<model::AppModel>(std::move(platform));
            walled.event(R"({"event":"started"})");
            walled.event(R"({"event":"connected","peer":)" + ModelFixture::peer("d1", "Desk", "10.0.0.12") +
                         R"(,"capabilities":12251})");
            ASSERT_TRUE(QTest::qWaitFor([&] { return !walled.model->blockedDataLinks().empty(); }));
            app::MainWindowBinding bound(*walled.model, nullptr);
            bound.present();
            save(&bound.window(), QStringLiteral("main-data-link-blocked"));
        }
        {
            // A stranger answered the user's dial of a desk: the row says where.
            ModelFixture claimed;
            claimed.make();
            claimed.event(R"({"event":"started"})");
            claimed.up("d1", "Desk", "10.0.0.12");
            claimed.event(R"({"event":"disconnected","peer_id":"d1","reason":"another device answered",)"
                          R"("reason_code":"wrong_device","address":"10.0.0.66"})");
            app::MainWindowBinding bound(*claimed.model, nullptr);
            bound.present();
            save(&bound.window(), QStringLiteral("main-answered-elsewhere"));
        }
        populate();
        model->togglePointerLock();
        model->setLastError(QStringLiteral("Desk: the connection was lost"));
        {
            app::MainWindowBinding bound(*model, nullptr);
            bound.present();
            bound.window().resize(views::MainWindow::first_size.width(), 1300);
            save(&bound.window(), QStringLiteral("main-devices"));
            bound.window().resize(views::MainWindow::max_width, 1300);
            save(&bound.window(), QStringLiteral("main-wide"));
            bound.window().resize(views::MainWindow::first_size.width(), 700);

            views::DeviceRow *row = bound.window().deviceRows().first();
            std::unique_ptr<QMenu> menu(row->makeMenu(nullptr));
            menu->adjustSize();
            save(menu.get(), QStringLiteral("device-menu"));
            row->showInput();
            save(row->inputPopover(), QStringLiteral("pointer-popover-default"));
            model->setInput({4.0, 0.25, true}, row->state().peer.id);
            QCoreApplication::processEvents();
            save(row->inputPopover(), QStringLiteral("pointer-popover-changed"));
            row->inputPopover()->close();

            bound.showPermissionGuide();
            save(bound.permissionGuide(), QStringLiteral("guide-allowed"));
            bound.permissionGuide()->close();

            bound.showAddDevice();
            views::AddDeviceSheet *sheet = bound.addDeviceSheet();
            save(sheet, QStringLiteral("add-device-one"));
            event(R"({"event":"manual_addresses","addresses":[
                {"address":"10.0.0.9","status":"found","peer_id":"c1","name":"Workstation"},
                {"address":"desk.local","status":"unresolved","error":"Name or service not known"},
                {"address":"192.168.1.77","status":"no_response"}]})");
            model::AppSettings next = model->settings();
            next.manualAddresses = {"10.0.0.9", "desk.local", "192.168.1.77", "fe80::1%eth0"};
            model->updateSettings(next);
            sheet->field()->setText(QStringLiteral("bad address!"));
            sheet->submit();
            save(sheet, QStringLiteral("add-device-rows-problem"));
            sheet->close();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            bound.showAddDevice();
            bound.addDeviceSheet()->setState({});
            save(bound.addDeviceSheet(), QStringLiteral("add-device-empty"));
            bound.addDeviceSheet()->close();
        }
        model->shutdown();
        model.reset();
        fake_core::reset();
    }
}

// The arrangement editor alone with none to three peers: placed, unplaced, offline, the
// driven one, and a tile being dragged over the tray or a chip over the canvas.
TEST_F(Pictures, ArrangementEditor) {
    using arrangement::ArrangedDevice;
    using State = ArrangedDevice::State;
    const ArrangedDevice desk{"b",          "Desk",          std::string("linux"), {{0, 0, 1920, 1080, 1}},
                              std::nullopt, State::connected};
    const ArrangedDevice laptop{"c",          "MacBook Pro", std::string("macos"), {{0, 0, 1440, 900, 2}},
                                std::nullopt, State::online};
    const ArrangedDevice tablet{"d",
                                "Pixel Tablet mit einem sehr langen Namen",
                                std::string("android"),
                                {{0, 0, 1280, 800, 2}},
                                std::nullopt,
                                State::offline};
    auto placed = [](ArrangedDevice d, double x, double y) {
        d.offset = arrangement::Offset{x, y};
        return d;
    };
    struct Scene {
        const char *name;
        std::vector<arrangement::Display> local;
        std::vector<ArrangedDevice> devices;
        std::optional<std::string> driven;
        int width;
    };
    const Scene scenes[] = {
        {"arrangement-none", {{0, 0, 1920, 1080, 1}}, {}, {}, 500},
        {"arrangement-one-unplaced", {{0, 0, 1920, 1080, 1}}, {desk}, {}, 500},
        {"arrangement-one-placed-driven", {{0, 0, 1920, 1080, 1}}, {placed(desk, 1920, 0)}, "b", 500},
        {"arrangement-two", {{0, 0, 1920, 1080, 1}}, {placed(desk, 1920, 0), laptop}, {}, 500},
        {"arrangement-three",
         {{0, 0, 1920, 1080, 1}, {1920, 0, 1080, 1920, 1}},
         {placed(desk, -1920, 0), placed(laptop, 3000, 400), placed(tablet, 0, 1080)},
         "c",
         640},
        {"arrangement-three-narrow",
         {{0, 0, 1920, 1080, 1}},
         {placed(desk, 1920, 0), laptop, tablet},
         {},
         views::MainWindow::min_width - 40},
        {"arrangement-no-local", {}, {laptop}, {}, 500},
    };
    for (const Look &l : looks) {
        use(l);
        for (const Scene &scene : scenes) {
            views::ArrangementView view({});
            view.setState({QStringLiteral("This PC"), scene.local, scene.devices, scene.driven});
            view.resize(scene.width, view.height());
            view.show();
            // The window's first focus would go to the first tile and ring it.
            view.setFocus();
            save(&view, QString::fromLatin1(scene.name));
        }
        // Dragging: a placed tile over the tray, then a chip over the canvas.
        views::ArrangementView view({});
        view.setState(
            {QStringLiteral("This PC"), {{0, 0, 1920, 1080, 1}}, {placed(desk, 1920, 0), laptop}, {}});
        view.resize(500, view.height());
        view.show();
        view.setFocus();
        const QPoint tile = view.tileRect("b")->center().toPoint();
        QTest::mousePress(&view, Qt::LeftButton, {}, tile);
        for (int y = tile.y(); y <= 240; y += 10) QTest::mouseMove(&view, QPoint(tile.x(), y));
        QTest::mouseMove(&view, QPoint(tile.x(), 240));
        save(&view, QStringLiteral("arrangement-drag-over-tray"));
        QTest::keyClick(&view, Qt::Key_Escape);
        QTest::mouseRelease(&view, Qt::LeftButton, {}, QPoint(tile.x(), 240));
        const QPoint chip = view.chipRect("c")->center().toPoint();
        QTest::mousePress(&view, Qt::LeftButton, {}, chip);
        for (int i = 1; i <= 10; ++i) QTest::mouseMove(&view, chip + (QPoint(130, 90) - chip) * i / 10);
        save(&view, QStringLiteral("arrangement-drag-chip"));
        QTest::mouseRelease(&view, Qt::LeftButton, {}, QPoint(130, 90));
        // Keyboard focus on the placed tile.
        view.item("b")->setFocus(Qt::TabFocusReason);
        save(&view, QStringLiteral("arrangement-focus"));
    }
}

TEST_F(Pictures, SettingsPages) {
    for (const Look &l : looks) {
        use(l);
        auto picture = [&](views::SettingsWindow &window, views::SettingsPage page, const QString &name) {
            window.setPage(page);
            window.show();
            save(&window, QStringLiteral("settings-") + name);
            // The window takes the page's height where the screen has room (at scale 2 the
            // tallest pages scroll): nothing scrolls and nothing is left over.
            auto *form = static_cast<views::FormPage *>(window.tabs()->currentWidget());
            if (window.height() + 30 >= window.screen()->availableGeometry().height()) return;
            EXPECT_EQ(form->scrollArea()->verticalScrollBar()->maximum(), 0)
                << name.toStdString() << " page " << form->width() << "x" << form->height() << " wants "
                << form->heightAt(form->width()) << " view " << form->scrollArea()->viewport()->width() << "x"
                << form->scrollArea()->viewport()->height() << " body "
                << form->scrollArea()->widget()->width() << "x" << form->scrollArea()->widget()->height()
                << " window " << window.width() << "x" << window.height();
            EXPECT_LE(form->height(), form->heightAt(form->width()) + 8) << name.toStdString();
        };
        {
            // Through the binding, on a fresh model (no input sharing: the shortcuts are taken).
            ModelFixture fresh;
            fresh.make();
            app::SettingsBinding bound(*fresh.model, fresh.defaults);
            bound.present();
            QCoreApplication::processEvents();
            views::SettingsWindow &window = bound.window();
            for (views::SettingsPage page : views::all_settings_pages)
                picture(window, page, QString::fromLatin1(views::raw_value(page)));
            QComboBox *preset = window.keyboard()->preset()->picker();
            preset->setCurrentIndex(2);
            emit preset->activated(2);
            picture(window, views::SettingsPage::keyboard, QStringLiteral("keyboard-custom"));
            model::AppSettings next = fresh.model->settings();
            next.switchHotkeys = false;
            next.sharing = false;
            next.switchDelay = 0.2;
            fresh.model->updateSettings(next);
            QCoreApplication::processEvents();
            picture(window, views::SettingsPage::keyboard, QStringLiteral("keyboard-off"));
            picture(window, views::SettingsPage::pointer, QStringLiteral("pointer-other-delay"));
            window.close();
        }
        {
            // Every optional row of the general page at once.
            views::SettingsState state;
            state.settings.clipboard = true;
            state.settings.diagnostics = true;
            state.settings.theme = model::AppTheme::dark;
            state.settings.language = model::AppLanguage::japanese;
            state.launch_at_login = true;
            state.diagnostics_sent = true;
            state.file_domain_disabled = true;
            state.updates.available = true;
            state.updates.automaticallyChecks = true;
            state.updates.version = QStringLiteral("0.1.0 (1)");
            state.updates.newer = QStringLiteral("0.2.0");
            views::SettingsWindow window(state, views::SettingsPage::general, {});
            picture(window, views::SettingsPage::general, QStringLiteral("general-all-rows"));
            // A check that could not read the feed says so beside its button.
            state.updates.newer.reset();
            state.updates.check = views::UpdateCheck::failed;
            window.setState(state);
            picture(window, views::SettingsPage::general, QStringLiteral("general-check-failed"));
            window.close();
        }
    }
}

TEST_F(Pictures, TrayMenu) {
    using Detail = views::TrayMenuState::Detail;
    for (const Look &l : looks) {
        use(l);
        // Driving a peer, two connected (one with a long name chosen by the peer), updates.
        views::TrayMenuState busy;
        busy.clipboard = true;
        busy.connected_name = "Workstation";
        busy.detail = Detail::release_control;
        busy.connected = {{"a1", "Workstation"},
                          {"b2", "<img src=x> A very long device name that goes on and on \u202Eevil"}};
        busy.updates_available = true;
        // Connected and placed, the pointer locked; and nothing connected with sharing off.
        views::TrayMenuState placed;
        placed.pointer_locked = true;
        placed.connected_name = "Pixel 8";
        placed.detail = Detail::automatic;
        placed.edge = bridge::PeerPlacement::left;
        placed.connected = {{"p8", "Pixel 8"}};
        views::TrayMenuState idle;
        idle.sharing = false;
        // Another user's program holds the connection port: who, under the status line.
        views::TrayMenuState held;
        held.port_taken = model::port_holder_text(
            platform::PortHolder{platform::PortHolder::Kind::other_user, 1001, "alice", {}, {}});
        const std::pair<views::TrayMenuState, const char *> menus[] = {{busy, "tray-menu-driving"},
                                                                       {placed, "tray-menu-placed"},
                                                                       {idle, "tray-menu-idle"},
                                                                       {held, "tray-menu-port-taken"}};
        for (const auto &[state, name] : menus) {
            views::TrayMenu menu(views::TrayMenuActions{});
            menu.setState(state);
            menu.adjustSize();
            save(&menu, QString::fromLatin1(name));
        }
    }
}

// The questions the model asks and the HUD's panels.
TEST_F(Pictures, PromptsAndHud) {
    for (const Look &l : looks) {
        use(l);
        make();
        event(R"({"event":"started"})");
        connected("b", "Studio iMac");
        auto bound = std::make_unique<app::PromptBinding>(*model);
        app::PromptBinding &prompts = *bound;
        QString shown;  // the title of the question pictured last: each picture is a new one
        auto next = [&](const QString &name) {
            ASSERT_NE(prompts.dialog(), nullptr) << name.toStdString();
            ASSERT_NE(prompts.dialog()->titleLabel()->text(), shown) << name.toStdString();
            shown = prompts.dialog()->titleLabel()->text();
            save(prompts.dialog(), name);
            // Declined as its close button does: offscreen it never has the focus, so its
            // key guard would hold an Escape back and the next question would not come up.
            prompts.dialog()->reject();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        };
        event(R"({"event":"pairing_requested","peer_id":"b","code":"042917"})");
        next(QStringLiteral("prompt-pairing"));
        event(R"({"event":"pairing_requested","peer_id":"x","code":"987654",)"
              R"("name":"<img src=x> \u202Eevil A very long device name that goes on and on"})");
        next(QStringLiteral("prompt-pairing-long-name"));
        const QString peer = model::PromptQueue::peer_name(QStringLiteral("Studio iMac"));
        model->prompts().show(QStringLiteral("file-3"),
                              model::AppModel::tr("%1 wants to send %n files", nullptr, 14).arg(peer),
                              model::AppModel::tr("%1 in all, to be saved in “Downloads/Mavrole”.")
                                  .arg(QStringLiteral("1.2 GB")),
                              model::AppModel::tr("Receive"), nullptr);
        next(QStringLiteral("prompt-files-offered"));
        model->prompts().show(
            QStringLiteral("file-clip-1"), model::AppModel::tr("%1 copied %n files", nullptr, 3).arg(peer),
            model::AppModel::tr("%1 in all; it must be downloaded to this computer before it can be pasted. "
                                "With the shared clipboard turned on in Settings, it can be pasted directly.")
                .arg(QStringLiteral("820 MB")),
            model::AppModel::tr("Download"), nullptr);
        next(QStringLiteral("prompt-local-copy"));

        hud::ControlHud hud;
        hud.show(QStringLiteral("Studio iMac"), nullptr);
        save(hud.panel(), QStringLiteral("hud"));
        hud.show(QStringLiteral("A very long device name that goes on and on beyond the panel"), nullptr);
        save(hud.panel(), QStringLiteral("hud-long-name"));
        // Notices come localized from whoever shows them and are shown verbatim.
        hud.notice(QStringLiteral("The pointer stays on this computer."));
        save(hud.noticePanel(), QStringLiteral("notice"));
        hud.notice(QString(QStringLiteral("A notice long enough to wrap onto several lines of the panel. "))
                       .repeated(3));
        save(hud.noticePanel(), QStringLiteral("notice-long"));
        bound.reset();  // before the model it presents for
        model->shutdown();
        model.reset();
        fake_core::reset();
    }
}

// The README's pictures: the program as a person uses it, with two named computers, one
// placed beside this screen, and a transfer under way. The pictures above keep the hard
// cases (hostile and very long names, warnings); these show none of them.
TEST_F(Pictures, Readme) {
    const std::string studio = R"({"id":"studio","name":"studio-desktop","address":"192.168.1.20",)"
                               R"("port":42421,"platform":"linux",)"
                               R"("displays":[{"x":0,"y":0,"width":2560,"height":1440,"scale":1}]})";
    const std::string laptop = R"({"id":"laptop","name":"Ana's laptop","address":"192.168.1.34",)"
                               R"("port":42421,"platform":"linux",)"
                               R"("displays":[{"x":0,"y":0,"width":1920,"height":1200,"scale":2}]})";
    for (const Look &l : looks) {
        use(l);
        // Input sharing on sims, so that its event tap is in place and no warning shows.
        platform::SimHotkeys *hotkeys = nullptr;
        std::unique_ptr<input::InputSharing> sharing = sim_input_sharing(hotkeys, input::system_clock());
        input_sharing = sharing.get();
        seed(model::keys::knownPeers, "[" + studio + "," + laptop + "]");
        seed(model::keys::trustedPeers, R"([{"peer_id":"studio","fingerprint":")" + std::string(64, 'a') +
                                            R"("},{"peer_id":"laptop","fingerprint":")" +
                                            std::string(64, 'b') + R"("}])");
        seed(model::keys::placements,
             R"([{"peer_id":"studio","offset":{"x":1920,"y":-180},"updated_ms":1}])");
        seed(model::keys::settings, R"({"clipboard":true})");
        make();
        event(R"({"event":"started"})");
        event(R"({"event":"connected","peer":)" + studio + "}");
        event(R"({"event":"connected","peer":)" + laptop + "}");
        event(
            R"({"event":"files_receiving","transfer":7,"peer_id":"studio","name":"holiday-photos","items":42,"received":183500000,"total_size":412800000})");
        {
            app::MainWindowBinding bound(*model, nullptr);
            bound.present();
            // Tall enough for both device rows below the transfer.
            bound.window().resize(views::MainWindow::first_size.width(), 720);
            save(&bound.window(), QStringLiteral("readme-main"));
        }
        {
            views::ArrangementView view({});
            view.setState({QStringLiteral("This PC"), {{0, 0, 1920, 1080, 1}}, model->arrangedDevices(), {}});
            view.resize(640, view.height());
            view.show();
            view.setFocus();
            save(&view, QStringLiteral("readme-arrangement"));
        }
        {
            app::PromptBinding prompts(*model);
            event(R"({"event":"pairing_requested","peer_id":"laptop","code":"042917"})");
            ASSERT_NE(prompts.dialog(), nullptr);
            save(prompts.dialog(), QStringLiteral("readme-pairing"));
            // Declined as its close button does: offscreen it never has the focus, so its
            // key guard would hold an Escape back and the next question would not come up.
            prompts.dialog()->reject();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        {
            views::TrayMenuState state;
            state.clipboard = true;
            state.connected_name = "studio-desktop";
            state.detail = views::TrayMenuState::Detail::automatic;
            state.edge = bridge::PeerPlacement::right;
            state.connected = {{"studio", "studio-desktop"}, {"laptop", "Ana's laptop"}};
            views::TrayMenu menu(views::TrayMenuActions{});
            menu.setState(state);
            menu.adjustSize();
            save(&menu, QStringLiteral("readme-tray-menu"));
        }
        model->shutdown();
        model.reset();
        input_sharing = nullptr;
        fake_core::reset();
    }
}

// Every window on the screen this run was given (QT_SCALE_FACTOR, the screen's size in the
// offscreen configuration, MAVROLE_PICTURES_FONT_POINTS for the desktop's font), in English
// and Japanese: each fits the screen's work area or scrolls to every control, and no text
// is cut (fit_faults). Pictures under png/<MAVROLE_PICTURES_FIT>/.
TEST_F(Pictures, FitTheScreen) {
    if (qEnvironmentVariableIsSet("MAVROLE_PICTURES_FONT_POINTS")) {
        QFont font = QApplication::font();
        font.setPointSizeF(qEnvironmentVariable("MAVROLE_PICTURES_FONT_POINTS").toDouble());
        QApplication::setFont(font);
    }
    for (const Look &l : {looks[0], looks[3]}) {
        use(l);
        {
            ModelFixture first;
            first.trusted = false;
            first.make();
            app::MainWindowBinding bound(*first.model, nullptr);
            bound.present();
            ASSERT_NE(bound.permissionGuide(), nullptr);
            save(bound.permissionGuide(), QStringLiteral("guide-not-allowed"), true);
        }
        populate();
        {
            app::MainWindowBinding bound(*model, nullptr);
            bound.present();
            save(&bound.window(), QStringLiteral("main-devices"), true);
            views::DeviceRow *row = bound.window().deviceRows().first();
            row->showInput();
            save(row->inputPopover(), QStringLiteral("pointer-popover"), true);
            row->inputPopover()->close();
            bound.showAddDevice();
            views::AddDeviceSheet *sheet = bound.addDeviceSheet();
            event(R"({"event":"manual_addresses","addresses":[
                {"address":"10.0.0.9","status":"found","peer_id":"c1","name":"Workstation"},
                {"address":"desk.local","status":"unresolved","error":"Name or service not known"},
                {"address":"192.168.1.77","status":"no_response"}]})");
            model::AppSettings next = model->settings();
            next.manualAddresses = {"10.0.0.9", "desk.local", "192.168.1.77", "fe80::1%eth0"};
            model->updateSettings(next);
            sheet->field()->setText(QStringLiteral("bad address!"));
            sheet->submit();
            save(sheet, QStringLiteral("add-device-rows-problem"), true);
            sheet->close();
        }
        {
            app::SettingsBinding bound(*model, defaults);
            bound.present();
            QCoreApplication::processEvents();
            for (views::SettingsPage page : views::all_settings_pages) {
                bound.window().setPage(page);
                save(&bound.window(),
                     QStringLiteral("settings-") + QString::fromLatin1(views::raw_value(page)), true);
            }
            bound.window().close();
        }
        {
            app::PromptBinding prompts(*model);
            event(R"({"event":"pairing_requested","peer_id":"x","code":"987654",)"
                  R"("name":"<img src=x> \u202Eevil A very long device name that goes on and on"})");
            ASSERT_NE(prompts.dialog(), nullptr);
            save(prompts.dialog(), QStringLiteral("prompt-pairing-long-name"), true);
            prompts.dialog()->reject();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        model->shutdown();
        model.reset();
        fake_core::reset();
    }
}

}  // namespace
