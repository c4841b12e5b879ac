// The prompt dialogs bound to the prompt queue, and the control HUD bound to the model:
// which keys and buttons answer what, keys only once the dialog had the focus a moment,
// one dialog at a time, withdrawn questions taken down; the HUD shown, replaced and hidden
// with the driven peer, and its notices.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTranslator>

#include <set>

#include "i18n/catalog.h"
#include "input_sim.h"
#include "model/store_keys.h"
#include "model_fixture.h"
#include "program/hud_binding.h"
#include "program/prompt_binding.h"
#include "views/hud/control_hud.h"
#include "views/style/peer_text.h"
#include "views/style/text.h"

using model::PromptQueue;
using namespace std::chrono_literals;

namespace {

// The user clicks the dialog, which then takes the focus as a window manager gives it on a
// click; its key guard runs from then on the clock `now`.
void focus(views::PromptDialog *d) {
    QTest::mouseClick(d->titleLabel(), Qt::LeftButton);
    EXPECT_FALSE(d->windowHandle()->flags() & Qt::WindowDoesNotAcceptFocus);
    d->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(d));
}

struct Prompts : ::testing::Test {
    PromptQueue queue;
    std::unique_ptr<app::PromptBinding> binding = std::make_unique<app::PromptBinding>(queue);
    std::vector<std::string> answers;
    std::chrono::steady_clock::time_point now = std::chrono::steady_clock::time_point{} + 1h;

    Prompts() {
        binding->set_clock([this] { return now; });
    }

    // The dialog, focused for as long as the key guard holds keys back.
    views::PromptDialog *focused() {
        views::PromptDialog *d = dialog();
        if (!d) return nullptr;
        focus(d);
        now += views::PromptDialog::key_guard;
        return d;
    }

    void ask(const QString &id) {
        queue.show(id, QStringLiteral("Title ") + id, QStringLiteral("Message"), QStringLiteral("Yes"),
                   [this, id](bool yes) { answers.push_back(id.toStdString() + (yes ? "=1" : "=0")); });
    }
    views::PromptDialog *dialog() {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return binding->dialog();
    }
};

// What the user does to the open dialog, and the answer it gives.
TEST_F(Prompts, EachWayOfAnsweringGivesItsAnswerAndOpensTheNext) {
    struct Case {
        const char *what;
        std::function<void(views::PromptDialog *)> act;
        const char *answer;
    };
    const Case cases[] = {
        {"Return", [](views::PromptDialog *d) { QTest::keyClick(d, Qt::Key_Return); }, "a=1"},
        {"Enter", [](views::PromptDialog *d) { QTest::keyClick(d, Qt::Key_Enter); }, "a=1"},
        {"Return with the focus on Cancel",
         [](views::PromptDialog *d) {
             d->cancelButton()->setFocus();
             QTest::keyClick(d->cancelButton(), Qt::Key_Return);
         },
         "a=1"},
        {"Escape", [](views::PromptDialog *d) { QTest::keyClick(d, Qt::Key_Escape); }, "a=0"},
        {"the window's close button", [](views::PromptDialog *d) { d->close(); }, "a=0"},
        {"accept clicked", [](views::PromptDialog *d) { d->acceptButton()->click(); }, "a=1"},
        {"cancel clicked", [](views::PromptDialog *d) { d->cancelButton()->click(); }, "a=0"},
        {"Space on Cancel", [](views::PromptDialog *d) { QTest::keyClick(d->cancelButton(), Qt::Key_Space); },
         "a=0"},
    };
    for (const Case &c : cases) {
        answers.clear();
        ask(QStringLiteral("a"));
        ask(QStringLiteral("b"));
        views::PromptDialog *first = focused();
        ASSERT_NE(first, nullptr) << c.what;
        EXPECT_TRUE(first->isVisible()) << c.what;
        EXPECT_FALSE(first->isModal()) << c.what;
        EXPECT_EQ(first->windowModality(), Qt::NonModal) << c.what;
        c.act(first);
        EXPECT_EQ(answers, std::vector<std::string>{c.answer}) << c.what;
        // A second press on the old dialog answers nothing more.
        first->acceptButton()->click();
        views::PromptDialog *second = focused();
        ASSERT_NE(second, nullptr) << c.what;
        EXPECT_NE(second, first) << c.what;
        EXPECT_EQ(second->titleLabel()->text(), QStringLiteral("Title b")) << c.what;
        EXPECT_TRUE(second->isVisible()) << c.what;
        QTest::keyClick(second, Qt::Key_Escape);
        EXPECT_EQ(answers, (std::vector<std::string>{c.answer, "b=0"})) << c.what;
        EXPECT_EQ(dialog(), nullptr) << c.what;
    }
}

// A question can come up while the user types in another window: no key typed before it had
// the focus for the key guard's time, with no key typed meanwhile, answers it, nor one held
// down since then.
TEST_F(Prompts, KeysAnswerOnlyOnceTheDialogHadTheFocusForAMoment) {
    QWidget elsewhere;
    elsewhere.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&elsewhere));
    ask(QStringLiteral("a"));
    views::PromptDialog *d = dialog();
    ASSERT_NE(d, nullptr);
    auto type = [&] {
        for (Qt::Key key : {Qt::Key_Space, Qt::Key_Return, Qt::Key_Escape}) {
            QTest::keyClick(d->acceptButton(), key);
            QTest::keyClick(d, key);
        }
    };
    // The focus is on the window the user types in (keys sent to the dialog all the same).
    EXPECT_FALSE(d->isActiveWindow());
    type();
    now += 1h;
    type();
    // Focused, though not yet for the guard's time; Return held down from then on.
    focus(d);
    now += views::PromptDialog::key_guard - 1ms;
    type();
    QTest::keyPress(d->acceptButton(), Qt::Key_Return);
    now += 1ms;
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"), true);
    QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"), true);
    QApplication::sendEvent(d->acceptButton(), &release);
    QApplication::sendEvent(d->acceptButton(), &repeat);
    QTest::keyRelease(d->acceptButton(), Qt::Key_Return);
    EXPECT_TRUE(answers.empty());
    // Nor does a repeat of a key whose press it did not take.
    QApplication::sendEvent(d->acceptButton(), &repeat);
    EXPECT_TRUE(answers.empty());

    // Typing that goes on once the dialog has the focus never answers it: each key starts the
    // guard again.
    for (int i = 0; i < 10; ++i) {
        now += views::PromptDialog::key_guard / 2;
        type();
    }
    EXPECT_TRUE(answers.empty());

    // The focus goes away and comes back: the guard starts again.
    elsewhere.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&elsewhere));
    focus(d);
    type();
    EXPECT_TRUE(answers.empty());
    EXPECT_FALSE(d->answered());
    now += views::PromptDialog::key_guard - 1ms;
    QTest::keyClick(d->acceptButton(), Qt::Key_Space);
    EXPECT_TRUE(answers.empty());
    // A pause as long as the guard after the last key.
    now += views::PromptDialog::key_guard;
    QTest::keyClick(d->acceptButton(), Qt::Key_Space);
    EXPECT_EQ(answers, std::vector<std::string>{"a=1"});
}

// A question nobody asked for, or one asked for while the user is away from the program,
// comes up refusing the keyboard focus; a click on it, or the user coming to the program,
// turns it into a window that takes the focus, and asks for the focus. Every question stands
// above other windows. (The offscreen platform activates every window it shows, so whether
// the window manager focuses a question is for the end-to-end tests.)
TEST_F(Prompts, OnlyAQuestionAskedForWhileTheUserIsHereTakesTheFocus) {
    QWidget main;
    struct Case {
        const char *what;
        bool asked_for;
        bool program_focused;
        bool takes_focus;
    };
    const Case cases[] = {
        {"nobody asked, the program focused", false, true, false},
        {"nobody asked, another program focused", false, false, false},
        {"asked for, the program focused", true, true, true},
        {"asked for, another program focused", true, false, false},
    };
    for (const Case &c : cases) {
        if (c.program_focused) {
            main.show();
            main.activateWindow();
            ASSERT_TRUE(QTest::qWaitForWindowActive(&main)) << c.what;
        } else {
            main.hide();
            ASSERT_TRUE(QTest::qWaitFor([] { return QGuiApplication::focusWindow() == nullptr; })) << c.what;
        }
        if (c.asked_for) queue.allow_pairing(QStringLiteral("p"));
        queue.ask(QStringLiteral("p"), QStringLiteral("Desk"), QStringLiteral("123456"), nullptr);
        views::PromptDialog *d = dialog();
        ASSERT_NE(d, nullptr) << c.what;
        EXPECT_TRUE(d->windowFlags() & Qt::WindowStaysOnTopHint) << c.what;
        EXPECT_EQ(binding->refuses_focus(), !c.takes_focus) << c.what;
        EXPECT_EQ(bool(d->windowHandle()->flags() & Qt::WindowDoesNotAcceptFocus), !c.takes_focus) << c.what;
        EXPECT_EQ(d->testAttribute(Qt::WA_ShowWithoutActivating), !c.takes_focus) << c.what;
        // The user clicks it: it takes the focus from now on.
        QTest::mouseClick(d->messageLabel(), Qt::LeftButton);
        EXPECT_FALSE(binding->refuses_focus()) << c.what;
        EXPECT_FALSE(d->windowHandle()->flags() & Qt::WindowDoesNotAcceptFocus) << c.what;
        EXPECT_TRUE(QTest::qWaitForWindowActive(d)) << c.what;
        d->acceptButton()->click();
        EXPECT_EQ(dialog(), nullptr) << c.what;
    }

    // The user comes to the program (the application becomes active) while a question nobody
    // asked for waits: the question takes the focus, for the keyboard to answer it.
    ask(QStringLiteral("a"));
    ASSERT_NE(dialog(), nullptr);
    EXPECT_TRUE(binding->refuses_focus());
    emit qGuiApp->applicationStateChanged(Qt::ApplicationInactive);
    EXPECT_TRUE(binding->refuses_focus());
    emit qGuiApp->applicationStateChanged(Qt::ApplicationActive);
    EXPECT_FALSE(binding->refuses_focus());
    EXPECT_FALSE(dialog()->windowHandle()->flags() & Qt::WindowDoesNotAcceptFocus);
}

// Clicks and a screen reader's press answer at once, focused or not.
TEST_F(Prompts, ClicksAndAccessibilityActionsAnswerAtOnce) {
    struct Case {
        const char *what;
        std::function<void(QPushButton *)> act;
    };
    const Case cases[] = {
        {"click", [](QPushButton *b) { QTest::mouseClick(b, Qt::LeftButton); }},
        {"accessibility press",
         [](QPushButton *b) {
             QAccessibleInterface *a = QAccessible::queryAccessibleInterface(b);
             ASSERT_NE(a, nullptr);
             ASSERT_NE(a->actionInterface(), nullptr);
             a->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
         }},
    };
    for (const Case &c : cases)
        for (bool accept : {true, false}) {
            answers.clear();
            ask(QStringLiteral("a"));
            views::PromptDialog *d = dialog();
            ASSERT_NE(d, nullptr) << c.what;
            c.act(accept ? d->acceptButton() : d->cancelButton());
            // A screen reader's press clicks once the button has been seen down.
            EXPECT_TRUE(QTest::qWaitFor([&] { return !answers.empty(); }, 5000)) << c.what;
            EXPECT_EQ(answers, std::vector<std::string>{accept ? "a=1" : "a=0"}) << c.what;
        }
}

TEST_F(Prompts, WithdrawnQuestionsAreTakenDownAndTheBindingLetsGo) {
    ask(QStringLiteral("pair-x"));
    ask(QStringLiteral("file-3"));
    ask(QStringLiteral("pair-x"));  // refused: already open
    queue.dismiss(QStringLiteral("pair-x"));
    ASSERT_NE(dialog(), nullptr);
    EXPECT_EQ(dialog()->objectName(), QStringLiteral("file-3"));
    EXPECT_TRUE(answers.empty());
    queue.dismissFiles();
    EXPECT_EQ(dialog(), nullptr);
    EXPECT_EQ(answers, std::vector<std::string>{"file-3=0"});

    // The open question waits for the next presenter when the binding goes.
    ask(QStringLiteral("pair-y"));
    binding.reset();
    ASSERT_TRUE(queue.open());
    binding = std::make_unique<app::PromptBinding>(queue);
    ASSERT_NE(dialog(), nullptr);
    EXPECT_EQ(dialog()->objectName(), QStringLiteral("pair-y"));
}

TEST_F(Prompts, PairingShowsThePeersNameAsPlainTextAndTheCode) {
    queue.ask(QStringLiteral("p"), QStringLiteral("<img src=x>\u202Edesk"), QStringLiteral("042917"),
              nullptr);
    views::PromptDialog *d = dialog();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->titleLabel()->textFormat(), Qt::PlainText);
    EXPECT_EQ(d->messageLabel()->textFormat(), Qt::PlainText);
    EXPECT_EQ(d->windowTitle(), QStringLiteral("Pair with <img src=x>desk"));
    EXPECT_EQ(d->titleLabel()->accessibleName(), QStringLiteral("Pair with <img src=x>desk"));
    EXPECT_TRUE(d->messageLabel()->text().contains(QStringLiteral("042 917")));
    EXPECT_EQ(d->acceptButton()->text(), QStringLiteral("Pair"));
    EXPECT_EQ(d->cancelButton()->text(), QStringLiteral("Cancel"));
    EXPECT_EQ(d->acceptButton()->accessibleName(), QStringLiteral("Pair"));
    EXPECT_TRUE(d->acceptButton()->isDefault());
}

// A name of 60,000 characters with spaces: the question keeps to the screen (800 × 600 here),
// its code and both buttons in view.
TEST_F(Prompts, AnyLengthOfNameLeavesTheCodeAndButtonsOnTheScreen) {
    const QString huge = QStringLiteral("long name ").repeated(6000);
    queue.ask(QStringLiteral("p"), huge, QStringLiteral("042917"), nullptr);
    views::PromptDialog *d = dialog();
    ASSERT_NE(d, nullptr);
    EXPECT_TRUE(d->screen()->availableGeometry().contains(d->frameGeometry())) << d->frameGeometry().height();
    for (QWidget *w : std::initializer_list<QWidget *>{d->titleLabel(), d->messageLabel(), d->acceptButton(),
                                                       d->cancelButton()}) {
        EXPECT_TRUE(w->isVisible());
        EXPECT_TRUE(d->rect().contains(QRect(w->mapTo(d, QPoint(0, 0)), w->size())))
            << w->objectName().toStdString();
    }
    EXPECT_TRUE(d->messageLabel()->text().contains(QStringLiteral("042 917")));
    EXPECT_EQ(d->titleLabel()->accessibleName(), QStringLiteral("Pair with %1…").arg(huge.left(63)));
}

// The model's own questions reach the dialog and its answers reach the core.
TEST(PromptModel, PairingAnsweredInTheDialogReachesTheCore) {
    ModelFixture f;
    f.make();
    app::PromptBinding binding(*f.model);
    auto now = std::chrono::steady_clock::time_point{} + 1h;
    binding.set_clock([&] { return now; });
    f.connected("b", "Bee");
    fake_core::reset();
    f.event(R"({"event":"pairing_requested","peer_id":"b","code":"042917"})");
    f.event(R"({"event":"pairing_requested","peer_id":"c","name":"Cee","code":"111222"})");
    ASSERT_NE(binding.dialog(), nullptr);
    focus(binding.dialog());
    now += views::PromptDialog::key_guard;
    QTest::keyClick(binding.dialog(), Qt::Key_Return);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_NE(binding.dialog(), nullptr);
    EXPECT_TRUE(binding.dialog()->windowTitle().contains(QStringLiteral("Cee")));
    binding.dialog()->close();
    EXPECT_EQ(ModelFixture::texts("accept_pairing"), std::vector<std::string>{"b"});
    EXPECT_EQ(ModelFixture::texts("reject_pairing"), std::vector<std::string>{"c"});
}

struct Hud : ::testing::Test {
    hud::ControlHud hud;
};

TEST_F(Hud, PanelsAreFloatingToolWindowsThatNeverTakeTheFocus) {
    // In Chinese, whose hint fits on one line: the panel keeps its least height.
    const std::unique_ptr<QTranslator, void (*)(QTranslator *)> chinese(
        i18n::install_catalog(QStringLiteral("zh_CN")), [](QTranslator *catalog) {
            QCoreApplication::removeTranslator(catalog);
            delete catalog;
        });
    ASSERT_NE(chinese, nullptr);
    QWidget *active = QApplication::activeWindow();
    hud.show(QStringLiteral("Desk"), nullptr);
    hud.notice(QStringLiteral("Input is protected"));
    for (hud::Panel *panel : {hud.panel(), hud.noticePanel()}) {
        ASSERT_NE(panel, nullptr);
        EXPECT_TRUE(panel->isVisible());
        const Qt::WindowFlags flags = panel->windowFlags();
        EXPECT_EQ(panel->windowType(), Qt::Tool);
        for (Qt::WindowType f :
             {Qt::FramelessWindowHint, Qt::WindowStaysOnTopHint, Qt::WindowDoesNotAcceptFocus})
            EXPECT_TRUE(flags.testFlag(f)) << f;
        EXPECT_TRUE(panel->testAttribute(Qt::WA_ShowWithoutActivating));
        EXPECT_TRUE(panel->testAttribute(Qt::WA_TranslucentBackground));
        EXPECT_EQ(QApplication::activeWindow(), active);
        // Top centre of the screen, 18 px below its top.
        const QRect available = panel->screen()->availableGeometry();
        EXPECT_EQ(panel->y(), available.y() + 18);
        EXPECT_LE(std::abs(panel->geometry().center().x() - available.center().x()), 1);
    }
    EXPECT_EQ(hud.panel()->size(), QSize(hud::ControlHud::hud_width, hud::ControlHud::min_height));
    EXPECT_EQ(hud.noticePanel()->width(), hud::ControlHud::notice_width);
}

TEST_F(Hud, ShowReplacesTheHudAndHideIsSafeFromItsOwnStopButton) {
    hud.hide();  // nothing up: nothing happens
    EXPECT_EQ(hud.panel(), nullptr);
    int stops = 0;
    hud.show(QStringLiteral("One"), [&] { ++stops; });
    const QPointer<hud::Panel> first = hud.panel();
    hud.show(QStringLiteral("Two <b>"), [&] {
        ++stops;
        hud.hide();
    });
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(first.isNull());
    auto *title = hud.panel()->findChild<views::ElidedLabel *>(QStringLiteral("title"));
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(views::without_isolation(title->fullText()), QStringLiteral("Controlling Two <b>"));
    auto *stop = hud.panel()->findChild<QPushButton *>(QStringLiteral("stop"));
    ASSERT_NE(stop, nullptr);
    EXPECT_EQ(stop->focusPolicy(), Qt::NoFocus);
    QTest::mouseClick(stop, Qt::LeftButton);
    EXPECT_EQ(stops, 1);
    EXPECT_EQ(hud.panel(), nullptr);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// The style caches what it draws under the button's palette key: a new stop button (and so
// a new key) at each crossing grew that cache by a drawing per crossing, for hours.
TEST_F(Hud, EveryShowingDrawsTheSameStopButtonAndCallsTheLatestStop) {
    std::vector<std::string> stops;
    std::set<qint64> keys;
    QPushButton *first = nullptr;
    for (const char *name : {"One", "Two", "Three"}) {
        hud.show(QString::fromLatin1(name), [&stops, name] { stops.push_back(name); });
        auto *stop = hud.panel()->findChild<QPushButton *>(QStringLiteral("stop"));
        ASSERT_NE(stop, nullptr);
        if (!first) first = stop;
        EXPECT_EQ(stop, first) << name;
        hud.panel()->grab();
        keys.insert(stop->palette().cacheKey());
        auto *title = hud.panel()->findChild<views::ElidedLabel *>(QStringLiteral("title"));
        EXPECT_EQ(views::without_isolation(title->fullText()), QStringLiteral("Controlling ") + name);
        hud.hide();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    EXPECT_EQ(keys.size(), 1u);
    // A language chosen between showings reaches the kept content.
    const std::unique_ptr<QTranslator, void (*)(QTranslator *)> chinese(
        i18n::install_catalog(QStringLiteral("zh_CN")), [](QTranslator *catalog) {
            QCoreApplication::removeTranslator(catalog);
            delete catalog;
        });
    hud.show(QStringLiteral("Four"), [&stops] { stops.push_back("Four"); });
    EXPECT_EQ(hud.panel()->findChild<QPushButton *>(QStringLiteral("stop"))->text(),
              hud::ControlHud::tr("Stop"));
    EXPECT_NE(hud::ControlHud::tr("Stop"), QStringLiteral("Stop"));
    QTest::mouseClick(hud.panel()->findChild<QPushButton *>(QStringLiteral("stop")), Qt::LeftButton);
    EXPECT_EQ(stops, std::vector<std::string>{"Four"});
}

TEST_F(Hud, ANewNoticeReplacesTheOldAndStaysItsFullTime) {
    using Clock = std::chrono::steady_clock;
    hud.notice(QStringLiteral("first"));
    const QPointer<hud::Panel> first = hud.noticePanel();
    // The first notice has at most three of its four seconds left after this.
    QTest::qWait(1000);
    const auto replaced = Clock::now();
    hud.notice(QString(QStringLiteral("A notice long enough to wrap onto several lines of the panel. "))
                   .repeated(4));
    const auto left = hud.noticeTimeLeft();
    const auto asked = Clock::now();
    EXPECT_TRUE(first.isNull());
    hud::Panel *second = hud.noticePanel();
    ASSERT_NE(second, nullptr);
    EXPECT_GT(second->height(), hud::ControlHud::min_height);
    EXPECT_EQ(second->y(), second->screen()->availableGeometry().y() + 18);
    // The second notice's four seconds start when it is shown, not what was left of the
    // first's (at most three): measured by the clocks on either side of the call, which no
    // load shortens. A coarse timer may end up to 5% early, hence the slack.
    const auto slack = hud::ControlHud::notice_time / 16;
    EXPECT_GE(left + (asked - replaced) + slack, hud::ControlHud::notice_time);
    // And it goes once they are over, not sooner.
    EXPECT_TRUE(QTest::qWaitFor([&] { return hud.noticePanel() == nullptr; }, 20000));
    EXPECT_GE(Clock::now() - replaced + slack, hud::ControlHud::notice_time);
}

// A model whose input sharing runs on sim facilities: its shortcuts move control to the
// peer on the right (b) or on the left (c).
struct Driven : ::testing::Test {
    ModelFixture f;
    input_test::ManualClock time;
    platform::SimHotkeys *hotkeys = nullptr;
    std::unique_ptr<input::InputSharing> sharing;

    void SetUp() override {
        f.seed(model::keys::placements, R"([{"peer_id":"b","offset":{"x":1920,"y":0},"updated_ms":1},)"
                                        R"({"peer_id":"c","offset":{"x":-1440,"y":0},"updated_ms":1}])");
        f.seed(model::keys::knownPeers,
               R"([{"id":"b","name":"Bee","address":"10.0.0.2","port":42421,)"
               R"("displays":[{"x":0,"y":0,"width":1440,"height":900,"scale":1}]},)"
               R"({"id":"c","name":"Cee","address":"10.0.0.3","port":42421,)"
               R"("displays":[{"x":0,"y":0,"width":1440,"height":900,"scale":1}]}])");
        sharing = sim_input_sharing(hotkeys, time.clock());
        f.model = std::make_unique<model::AppModel>(
            model::Platform{f.defaults, f.login, f.path, f.sleep, f.displays, [] { return true; },
                            QStringLiteral("a"), &fake_core::api(), sharing.get()});
        f.connected("b", "Bee");
        f.connected("c", "Cee");
    }
    void TearDown() override {
        f.model->shutdown();
        f.model.reset();
        sharing.reset();
    }
    bool jump(std::uint16_t arrow) {
        return hotkeys->press(arrow, input::chord_mask(input::SwitchModifiers::controlAltShift)).has_value();
    }
    static QString shown(const hud::ControlHud &hud) {
        if (!hud.panel() || !hud.panel()->isVisible()) return {};
        auto *title = hud.panel()->findChild<views::ElidedLabel *>(QStringLiteral("title"));
        return title ? views::without_isolation(title->fullText()) : QString();
    }
};

TEST_F(Driven, TheHudFollowsTheDrivenPeerAndItsStopButtonBringsControlHome) {
    app::HudBinding binding(*f.model);
    EXPECT_EQ(binding.hud().panel(), nullptr);
    ASSERT_TRUE(jump(0x7C));  // right: b
    EXPECT_EQ(f.model->controlledPeerID(), std::optional<std::string>("b"));
    EXPECT_EQ(shown(binding.hud()), QStringLiteral("Controlling Bee"));
    const QPointer<hud::Panel> first = binding.hud().panel();
    // Home, then on to another peer: a new panel with the new name.
    f.model->stopControlling();
    EXPECT_EQ(binding.hud().panel(), nullptr);
    ASSERT_TRUE(jump(0x7B));  // left: c
    EXPECT_EQ(f.model->controlledPeerID(), std::optional<std::string>("c"));
    EXPECT_EQ(shown(binding.hud()), QStringLiteral("Controlling Cee"));
    auto *stop = binding.hud().panel()->findChild<QPushButton *>(QStringLiteral("stop"));
    ASSERT_NE(stop, nullptr);
    QTest::mouseClick(stop, Qt::LeftButton);
    EXPECT_EQ(f.model->controlledPeerID(), std::nullopt);
    EXPECT_EQ(binding.hud().panel(), nullptr);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(first.isNull());
    EXPECT_EQ(app::driven_peer_name(*f.model, "0123456789abcdef"), QStringLiteral("01234567"));
}

}  // namespace
