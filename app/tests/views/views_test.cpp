// What each view shows for the states that matter, and which closure each control calls.
// No catalog is installed, so the texts are the source keys.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QCursor>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QTest>
#include <QToolButton>

#include <set>

#include "model/settings.h"
#include "views/add_device/add_device_sheet.h"
#include "views/main/device_row.h"
#include "views/main/main_window.h"
#include "views/main/notices.h"
#include "views/main/peer_input.h"
#include "views/main/transfers.h"
#include "views/permission_guide/permission_guide.h"
#include "views/style/card.h"
#include "views/style/controls.h"
#include "views/style/icons.h"
#include "views/style/palette.h"
#include "views/style/peer_text.h"
#include "views/style/text.h"

using namespace views;

namespace {

QString shown(const QLabel *label) { return without_isolation(label->text()); }

// The buttons a person sees in `widget` (visible relative to it), by text.
QList<QPushButton *> visible_buttons(QWidget *widget) {
    QList<QPushButton *> out;
    for (auto *b : widget->findChildren<QPushButton *>())
        if (b->isVisibleTo(widget)) out.append(b);
    return out;
}

QPushButton *button(QWidget *widget, const QString &text) {
    for (auto *b : visible_buttons(widget))
        if (b->text() == text) return b;
    return nullptr;
}

bridge::Peer peer(const std::string &id, const std::string &name, const std::string &address = "10.0.0.2",
                  std::optional<std::string> platform = "linux") {
    bridge::Peer p;
    p.id = id;
    p.name = name;
    p.address = address;
    p.platform = std::move(platform);
    return p;
}

bridge::FileTransfer transfer(bridge::FileTransfer::Direction direction, std::uint32_t number,
                              std::string name, std::int64_t items, std::uint64_t done = 0,
                              std::uint64_t total = 0) {
    bridge::FileTransfer t;
    t.direction = direction;
    t.transfer = number;
    t.name = std::move(name);
    t.items = items;
    t.done = done;
    t.total = total;
    return t;
}

constexpr auto sending = bridge::FileTransfer::Direction::sending;
constexpr auto receiving = bridge::FileTransfer::Direction::receiving;

}  // namespace

TEST(TextTint, ANewTintTakesThePlaceOfTheOldAndLeavesTheWidgetsChildren) {
    QLabel label("text");
    QPointer<QLabel> inner = new QLabel("inside", &label);
    QPointer<QObject> helper = new QObject(&label);
    set_text_tint(&label, Tint::red);
    const auto tinted = label.children().size();
    set_text_tint(&label, Tint::green);
    EXPECT_TRUE(inner);
    EXPECT_TRUE(helper);
    EXPECT_EQ(label.children().size(), tinted);  // the red tint's watcher went, no other child
    EXPECT_EQ(label.palette().color(QPalette::Active, QPalette::WindowText),
              tint_color(Tint::green, QApplication::palette()));
}

TEST(PeerText, ShowsMarkupLiterallyAndCannotReorderItsSurroundings) {
    const QString raw = QStringLiteral("<img src=x>\u202Egnp.exe\nend\x07");
    const QString text = peer_text(raw);
    EXPECT_EQ(text.front(), QChar(0x2068));
    EXPECT_EQ(text.back(), QChar(0x2069));
    EXPECT_EQ(without_isolation(text), QStringLiteral("<img src=x>gnp.exe end\uFFFD"));
    // A device named like markup shows those characters in its row, as plain text.
    DeviceRow row({peer("p", "<img src=x>"), false, false, true, false, {}}, {});
    auto *name = row.findChild<ElidedLabel *>(QStringLiteral("name"));
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(without_isolation(name->fullText()), QStringLiteral("<img src=x>"));
    EXPECT_EQ(name->textFormat(), Qt::PlainText);
    EXPECT_EQ(name->accessibleName(), QStringLiteral("<img src=x>"));
    EXPECT_EQ(plain_tooltip(QStringLiteral("<b>x</b>")).contains(QStringLiteral("&lt;b&gt;")), true);
    EXPECT_EQ(without_mnemonics(QStringLiteral("R&D")), QStringLiteral("R&&D"));
}

TEST(DeviceRow, StatusLineAndActionFollowTheTable) {
    struct Case {
        bool connected, connecting, online;
        std::string address;
        QString detail;
        QString button;  // empty: the spinner and no button
        bool enabled;
        bool unpaired_there = false;                                   // the other device ended the pairing
        std::optional<std::string> answered_elsewhere = std::nullopt;  // where another device answered
        bool old_identity = false;  // it knows only an earlier identity of this computer
    };
    const QString unpaired = QStringLiteral("Unpaired on the other device");
    const QString elsewhere = QStringLiteral("Another device answered at 10.0.0.9");
    const QString old_identity = QStringLiteral("No longer recognises this computer: pair again");
    const Case cases[] = {
        {false, false, true, "10.0.0.2", elsewhere, QStringLiteral("Connect"), true, false, "10.0.0.9"},
        {false, false, false, "10.0.0.2", elsewhere, QStringLiteral("Connect"), false, true, "10.0.0.9"},
        {true, false, true, "10.0.0.2", QStringLiteral("10.0.0.2"), QStringLiteral("Disconnect"), true, false,
         "10.0.0.9"},
        {false, false, true, "10.0.0.2", unpaired, QStringLiteral("Connect"), true, true},
        {false, false, false, "10.0.0.2", QStringLiteral("Offline"), QStringLiteral("Connect"), false, true},
        {false, false, true, "10.0.0.2", old_identity, QStringLiteral("Connect"), true, true, std::nullopt,
         true},
        {false, false, false, "10.0.0.2", QStringLiteral("Offline"), QStringLiteral("Connect"), false, true,
         std::nullopt, true},
        {true, false, true, "10.0.0.2", QStringLiteral("10.0.0.2"), QStringLiteral("Disconnect"), true, true,
         std::nullopt, true},
        {true, false, true, "10.0.0.2", QStringLiteral("10.0.0.2"), QStringLiteral("Disconnect"), true, true},
        {false, false, false, "10.0.0.2", QStringLiteral("Offline"), QStringLiteral("Connect"), false},
        {false, false, true, "10.0.0.2", QStringLiteral("10.0.0.2"), QStringLiteral("Connect"), true},
        {true, false, false, "incoming", QStringLiteral("Connection started by the other device"),
         QStringLiteral("Disconnect"), true},
        {true, false, true, "fe80::1%eth0", QStringLiteral("fe80::1%eth0"), QStringLiteral("Disconnect"),
         true},
        {true, true, true, "10.0.0.2", QStringLiteral("10.0.0.2"), QString(), false},
        {false, true, false, "incoming", QStringLiteral("Connecting…"), QString(), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.detail.toStdString() + " " + c.button.toStdString());
        int connects = 0, disconnects = 0;
        DeviceRowActions actions;
        actions.connect = [&] { ++connects; };
        actions.disconnect = [&] { ++disconnects; };
        DeviceRowState state{peer("p", "Desk", c.address), c.connected, c.connecting, c.online, false, {}};
        state.unpaired_there = c.unpaired_there;
        state.answered_elsewhere = c.answered_elsewhere;
        state.old_identity = c.old_identity;
        DeviceRow row(state, actions);
        EXPECT_EQ(shown(row.findChild<QLabel *>(QStringLiteral("detail"))), c.detail);
        const auto buttons = visible_buttons(&row);
        EXPECT_EQ(row.findChild<Spinner *>()->isVisibleTo(&row), c.button.isEmpty());
        if (c.button.isEmpty()) {
            EXPECT_TRUE(buttons.isEmpty());
            continue;
        }
        ASSERT_EQ(buttons.size(), 1);
        EXPECT_EQ(buttons[0]->text(), c.button);
        EXPECT_EQ(buttons[0]->isEnabled(), c.enabled);
        QTest::mouseClick(buttons[0], Qt::LeftButton);
        EXPECT_EQ(connects, c.enabled && !c.connected ? 1 : 0);
        EXPECT_EQ(disconnects, c.connected ? 1 : 0);
    }
}

TEST(DeviceRow, APairingUnderWaySaysWhatItWaitsFor) {
    using P = DeviceRowState::Pairing;
    struct Case {
        bool connected, connecting;
        P pairing;
        QString detail;
        bool spinner;
    };
    const QString asked = QStringLiteral("Confirm the pairing code in the window that opened");
    const Case cases[] = {
        {false, true, P::asked, asked, false},   // the side that connected
        {false, false, P::asked, asked, false},  // the other side: no session yet
        {true, false, P::asked, asked, false},   // admitted already, the question still open
        {false, true, P::confirmed, QStringLiteral("Waiting for the other device to confirm the pairing…"),
         true},
        {false, true, P::none, QStringLiteral("Connecting…"), true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.detail.toStdString());
        DeviceRowState state{peer("p", "Desk", "10.0.0.2"), c.connected, c.connecting, true, false, {}};
        state.pairing = c.pairing;
        DeviceRow row(state, {});
        EXPECT_EQ(shown(row.findChild<QLabel *>(QStringLiteral("detail"))), c.detail);
        EXPECT_TRUE(visible_buttons(&row).isEmpty());  // neither "Connect" nor "Disconnect"
        EXPECT_EQ(row.findChild<Spinner *>()->isVisibleTo(&row), c.spinner);
    }
}

TEST(DeviceRow, PlatformIconAndMoreButton) {
    EXPECT_EQ(DeviceRow::platform_symbol("android"), QStringLiteral("iphone"));
    for (auto platform : {std::optional<std::string>("macos"), std::optional<std::string>("windows"),
                          std::optional<std::string>("linux"), std::optional<std::string>()})
        EXPECT_EQ(DeviceRow::platform_symbol(platform), QStringLiteral("desktopcomputer"));
    DeviceRow row({peer("p", "Phone", "10.0.0.3", "android"), false, false, true, false, {}}, {});
    EXPECT_EQ(row.findChild<SymbolView *>()->symbol(), QStringLiteral("iphone"));
    QToolButton *more = row.moreButton();
    EXPECT_TRUE(more->text().isEmpty());
    EXPECT_EQ(more->accessibleName(), QStringLiteral("More"));
    EXPECT_EQ(more->toolTip(), QStringLiteral("More"));
    EXPECT_NE(more->focusPolicy() & Qt::TabFocus, 0);
    for (const QString &symbol :
         {QStringLiteral("iphone"), QStringLiteral("desktopcomputer"), QStringLiteral("ellipsis")})
        EXPECT_TRUE(has_symbol(symbol)) << symbol.toStdString();
}

TEST(DeviceRow, MenuOffersUnpairOnlyForAPairedDevice) {
    int unpairs = 0;
    DeviceRowActions actions;
    actions.unpair = [&] { ++unpairs; };
    for (bool paired : {false, true}) {
        DeviceRow row({peer("p", "Desk"), true, false, true, paired, {}}, actions);
        std::unique_ptr<QMenu> menu(row.makeMenu(nullptr));
        QStringList items;
        for (QAction *a : menu->actions()) items << (a->isSeparator() ? QStringLiteral("|") : a->text());
        EXPECT_EQ(items, paired ? QStringList({QStringLiteral("Pointer and Scrolling…"), QStringLiteral("|"),
                                               QStringLiteral("Unpair")})
                                : QStringList({QStringLiteral("Pointer and Scrolling…")}));
        if (paired) menu->actions().last()->trigger();
    }
    EXPECT_EQ(unpairs, 1);  // at once, without a confirmation
}

TEST(DeviceRow, PointerAndScrollingPopoverWritesEveryStep) {
    std::vector<model::PeerInput> written;
    DeviceRowActions actions;
    actions.set_input = [&](const model::PeerInput &input) { written.push_back(input); };
    DeviceRow row({peer("p", "Desk"), true, false, true, false, {}}, actions);
    row.resize(500, 80);
    row.show();
    std::unique_ptr<QMenu> menu(row.makeMenu(nullptr));
    menu->actions().first()->trigger();
    PeerInputPopover *popover = row.inputPopover();
    ASSERT_NE(popover, nullptr);
    EXPECT_TRUE(popover->isVisible());
    PeerInputView *view = popover->view();
    EXPECT_EQ(view->width(), 360);
    EXPECT_EQ(shown(view->findChild<QLabel *>(QStringLiteral("header"))), QStringLiteral("On Desk"));
    EXPECT_FALSE(view->restoreButton()->isEnabled());
    EXPECT_EQ(PeerInputView::values_text({}), QStringLiteral("1.00× · 1.00×"));
    // The sliders stop at 4 and 5 in quarters.
    view->pointerSlider()->setValue(view->pointerSlider()->maximum() + 5);
    view->scrollSlider()->setValue(1);
    ASSERT_EQ(written.size(), 2u);
    EXPECT_EQ(written[0], (model::PeerInput{4.0, 1.0, false}));
    EXPECT_EQ(written[1], (model::PeerInput{4.0, 0.25, false}));
    EXPECT_EQ(view->scrollSlider()->maximum() / 4.0, 5.0);
    // The model answers; the popover stays open with the new values.
    row.setState({peer("p", "Desk"), true, false, true, false, {4.0, 0.25, false}});
    EXPECT_EQ(row.inputPopover(), popover);
    EXPECT_EQ(shown(view->findChild<QLabel *>(QStringLiteral("values"))), QStringLiteral("4.00× · 0.25×"));
    EXPECT_TRUE(view->restoreButton()->isEnabled());
    view->invertSwitch()->click();
    EXPECT_EQ(written.back(), (model::PeerInput{4.0, 0.25, true}));
    written.clear();
    view->restoreButton()->click();
    ASSERT_EQ(written.size(), 1u);
    EXPECT_EQ(written[0], model::PeerInput{});
    popover->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(row.inputPopover(), nullptr);
}

TEST(Transfers, TitlesProgressAndCounts) {
    const QString desk = QStringLiteral("Desk");
    struct Case {
        bridge::FileTransfer transfer;
        QString title;
    };
    const Case cases[] = {
        {transfer(sending, 1, "", 1), QStringLiteral("Sending File to Desk")},
        {transfer(sending, 1, "a.txt", 0), QStringLiteral("Sending a.txt to Desk")},
        {transfer(sending, 1, "a.txt", 2), QStringLiteral("Sending a.txt and others (2 items) to Desk")},
        {transfer(receiving, 1, "a.txt", 1), QStringLiteral("Receiving a.txt from Desk")},
        {transfer(receiving, 1, "a.txt", 12),
         QStringLiteral("Receiving a.txt and others (12 items) from Desk")},
        // A name that looks like a placeholder stays as it is.
        {transfer(sending, 1, "%2 %1", 1), QStringLiteral("Sending %2 %1 to Desk")},
    };
    for (const Case &c : cases) EXPECT_EQ(without_isolation(TransfersView::title(c.transfer, desk)), c.title);

    QLocale::setDefault(QLocale::c());
    EXPECT_EQ(TransfersView::fraction(transfer(sending, 1, "a", 1, 5, 0)), 0.0);
    EXPECT_EQ(TransfersView::detail(transfer(sending, 1, "a", 1, 0, 0)),
              QLocale().formattedDataSize(0, 1, QLocale::DataSizeSIFormat) + " / " +
                  QLocale().formattedDataSize(0, 1, QLocale::DataSizeSIFormat));
    EXPECT_EQ(TransfersView::fraction(transfer(sending, 1, "a", 1, 900, 300)), 1.0);
    EXPECT_EQ(TransfersView::detail(transfer(sending, 1, "a", 1, 12'300'000, 45'600'000)),
              QStringLiteral("12.3 MB / 45.6 MB"));
    EXPECT_EQ(TransfersView::detail(transfer(sending, 1, "a", 1, 0, ~std::uint64_t(0))),
              QStringLiteral("0 bytes / ") + QLocale().formattedDataSize(std::numeric_limits<qint64>::max(),
                                                                         1, QLocale::DataSizeSIFormat));
    EXPECT_DOUBLE_EQ(TransfersView::fraction(transfer(sending, 1, "a", 1, 1, 4)), 0.25);
    // Every byte through: the detail says it is done, with the size.
    EXPECT_FALSE(TransfersView::finished(transfer(receiving, 1, "a", 1, 0, 0)));
    EXPECT_FALSE(TransfersView::finished(transfer(receiving, 1, "a", 1, 39'999'999, 40'000'000)));
    EXPECT_EQ(TransfersView::detail(transfer(receiving, 1, "a", 1, 40'000'000, 40'000'000)),
              QStringLiteral("Done · 40.0 MB"));
    EXPECT_EQ(TransfersView::detail(transfer(sending, 1, "a", 1, 900, 300)),
              QStringLiteral("Done · 300 bytes"));
}

TEST(Transfers, CardsAreKeptByIdAndCancelTheirOwnTransfer) {
    std::vector<std::string> cancelled;
    TransfersView view([&](const bridge::FileTransfer &t) { cancelled.push_back(t.id()); });
    EXPECT_EQ(view.titleLabel()->text(), QStringLiteral("File Transfers"));
    view.setTransfers({{transfer(receiving, 7, "a", 1), "A"}, {transfer(sending, 7, "b", 1), "B"}});
    auto cards = view.cards();
    ASSERT_EQ(cards.size(), 2);  // one number, two directions
    // Progress updates the cards in place.
    view.setTransfers({{transfer(receiving, 7, "a", 1, 50, 100), "A"}, {transfer(sending, 7, "b", 1), "B"}});
    EXPECT_EQ(view.cards(), cards);
    EXPECT_EQ(cards[0]->findChild<QProgressBar *>()->value(), 500);
    QTest::mouseClick(button(cards[1], QStringLiteral("Cancel")), Qt::LeftButton);
    EXPECT_EQ(cancelled, std::vector<std::string>{"out-7"});
    // A finished transfer has nothing left to cancel.
    EXPECT_FALSE(cards[0]->findChild<QPushButton *>()->isHidden());
    view.setTransfers({{transfer(receiving, 7, "a", 1, 100, 100), "A"}, {transfer(sending, 7, "b", 1), "B"}});
    EXPECT_TRUE(cards[0]->findChild<QPushButton *>()->isHidden());
    EXPECT_EQ(shown(cards[0]->findChild<QLabel *>(QStringLiteral("detail"))),
              TransfersView::detail(transfer(receiving, 7, "a", 1, 100, 100)));
    EXPECT_FALSE(cards[1]->findChild<QPushButton *>()->isHidden());
    view.setTransfers({{transfer(sending, 7, "b", 1), "B"}});
    ASSERT_EQ(view.cards().size(), 1);
    EXPECT_EQ(view.cards()[0], cards[1]);
    // A long name is cut in the middle, on one line.
    view.setTransfers({{transfer(sending, 7, std::string(300, 'x') + ".txt", 1), "B"}});
    view.resize(400, 200);
    view.show();
    auto *title = view.cards()[0]->findChild<ElidedLabel *>(QStringLiteral("title"));
    EXPECT_TRUE(title->elided());
    EXPECT_EQ(title->height(), title->sizeHint().height());
}

// The style keeps a drawing of every button it ever drew: transfers that come and go one
// after another reuse a few cards (and their buttons), which work as new ones.
TEST(Transfers, EndedCardsServeTheNextTransfersAndStayFew) {
    std::vector<std::string> cancelled;
    TransfersView view([&](const bridge::FileTransfer &t) { cancelled.push_back(t.id()); });
    std::set<QPushButton *> buttons;
    for (std::uint32_t n = 1; n <= 20; ++n) {
        view.setTransfers(
            {{transfer(receiving, n, "a", 1), "A"}, {transfer(sending, n, "b", 1, 100, 100), "B"}});
        const auto cards = view.cards();
        ASSERT_EQ(cards.size(), 2);
        EXPECT_EQ(cards[0]->objectName(), QString::fromStdString(transfer(receiving, n, "a", 1).id()));
        EXPECT_FALSE(cards[0]->findChild<QPushButton *>()->isHidden());
        EXPECT_TRUE(cards[1]->findChild<QPushButton *>()->isHidden());  // finished
        for (auto *card : cards) buttons.insert(card->findChild<QPushButton *>());
        QTest::mouseClick(button(cards[0], QStringLiteral("Cancel")), Qt::LeftButton);
        EXPECT_EQ(cancelled.back(), transfer(receiving, n, "a", 1).id());
        view.setTransfers({});
    }
    EXPECT_LE(buttons.size(), 2u);
    EXPECT_LE(view.findChildren<TransferCard *>().size(), 4);
    EXPECT_TRUE(view.cards().isEmpty());
}

// A transfer's card that leaves while the pointer is over the window holds its place, so
// that a click aimed at a device row below lands where it was aimed; the held cards go,
// the section with them, once the pointer leaves the window. With the pointer elsewhere a
// card goes at once. The keyboard focus on a leaving card's "Cancel" moves on in the window.
TEST(Transfers, EndedCardsHoldStillUnderThePointer) {
    MainWindow window{MainActions{}};
    MainState state;
    DeviceRowState desk;
    desk.peer = peer("d1", "Desk");
    desk.online = true;
    state.devices = {desk};
    const TransferEntry done{transfer(receiving, 1, "a.txt", 1, 100, 100), QStringLiteral("Desk")};
    const TransferEntry running{transfer(sending, 2, "b.txt", 1, 10, 100), QStringLiteral("Desk")};
    state.transfers = {done, running};
    window.setState(state);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    QPushButton *connect = button(window.deviceRows().at(0), QStringLiteral("Connect"));
    ASSERT_NE(connect, nullptr);
    const auto under = [&](QPoint at) {
        QCoreApplication::processEvents();
        return QApplication::widgetAt(at);
    };
    const QPoint aim = connect->mapToGlobal(connect->rect().center());
    const auto focus_in_window = [&] {
        QWidget *focus = QApplication::focusWidget();
        return focus && focus->isEnabled() && focus->isVisible() && focus->window() == &window;
    };

    // The pointer rests on the row's "Connect"; the keyboard is on the running card's "Cancel".
    QCursor::setPos(aim);
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.underMouse(); }));
    ASSERT_EQ(under(aim), connect);
    QPushButton *cancel = button(window.transfers()->cards().at(1), QStringLiteral("Cancel"));
    ASSERT_NE(cancel, nullptr);
    cancel->setFocus();
    // One transfer ends, then the other: their cards stay where they were, greyed, nothing to
    // cancel, the section with them; "Connect" is still under the pointer, and the keyboard
    // focus moved on in the window.
    for (const auto &left : {std::vector<TransferEntry>{running}, std::vector<TransferEntry>{}}) {
        state.transfers = left;
        window.setState(state);
        const QList<TransferCard *> cards = window.transfers()->cards();
        ASSERT_EQ(cards.size(), 2);
        EXPECT_EQ(cards[0]->entry(), done);
        EXPECT_EQ(cards[1]->entry(), running);
        EXPECT_TRUE(cards[0]->held());
        EXPECT_FALSE(cards[0]->isEnabled());
        EXPECT_EQ(cards[1]->held(), left.empty());
        EXPECT_TRUE(visible_buttons(cards[0]).isEmpty());
        EXPECT_EQ(visible_buttons(cards[1]).isEmpty(), left.empty());
        EXPECT_TRUE(window.transfers()->isVisibleTo(&window));
        EXPECT_EQ(under(aim), connect);
    }
    EXPECT_TRUE(focus_in_window());

    // The pointer leaves the window: the held cards go, and the section with them.
    QCursor::setPos(window.frameGeometry().bottomRight() + QPoint(40, 40));
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.transfers()->cards().isEmpty(); }));
    EXPECT_FALSE(window.transfers()->isVisibleTo(&window));

    // The pointer elsewhere: an ended transfer's card goes at once, the focus moving on.
    state.transfers = {running};
    window.setState(state);
    cancel = button(window.transfers()->cards().at(0), QStringLiteral("Cancel"));
    ASSERT_NE(cancel, nullptr);
    cancel->setFocus();
    ASSERT_EQ(QApplication::focusWidget(), cancel);
    state.transfers = {};
    window.setState(state);
    EXPECT_TRUE(window.transfers()->cards().isEmpty());
    EXPECT_FALSE(window.transfers()->isVisibleTo(&window));
    EXPECT_TRUE(focus_in_window());
}

// A start that failed for a reason of its own (an identity file that cannot be read) shows
// what to do about it, not the hint about another copy of the program.
TEST(Notices, CoreFailureAdviceTakesThePlaceOfTheUsualHint) {
    QWidget window;
    Notices notices({}, &window);
    window.show();
    notices.setState({QStringLiteral("identity unreadable"),
                      std::nullopt,
                      false,
                      false,
                      {},
                      QStringLiteral("check the identity file")});
    ASSERT_EQ(notices.notices().size(), 1);
    EXPECT_EQ(shown(notices.notices()[0]->findChild<QLabel *>(QStringLiteral("detail"))),
              QStringLiteral("identity unreadable\ncheck the identity file"));
}

TEST(Notices, FourBannersInOrderEachWithItsAction) {
    int retries = 0, closes = 0, authorizations = 0, unlocks = 0;
    NoticesActions actions{
        [&] { ++retries; }, [&] { ++closes; }, [&] { ++authorizations; }, [&] { ++unlocks; }, {}, {}};
    QWidget window;
    Notices notices(actions, &window);
    window.show();
    notices.setState({QStringLiteral("port in use\n"), QStringLiteral("oops"), true, true, {}});
    const auto banners = notices.notices();
    ASSERT_EQ(banners.size(), 4);
    const QStringList titles{QStringLiteral("The connection service failed to start"), QStringLiteral("oops"),
                             QStringLiteral("Input access needed"),
                             QStringLiteral("The pointer is locked to this screen")};
    const QStringList buttons{QStringLiteral("Retry"), QStringLiteral("Close"), QStringLiteral("Allow"),
                              QStringLiteral("Unlock (Ctrl+Alt+Super+L)")};
    const Tint tints[] = {Tint::red, Tint::orange, Tint::orange, Tint::orange};
    for (int i = 0; i < 4; ++i) {
        auto *title = banners[i]->findChild<QLabel *>(QStringLiteral("title"));
        EXPECT_EQ(shown(title), titles[i]);
        EXPECT_TRUE(title->textInteractionFlags() & Qt::TextSelectableByMouse);
        EXPECT_EQ(banners[i]->tint(), tints[i]);
        QTest::mouseClick(button(banners[i], buttons[i]), Qt::LeftButton);
    }
    EXPECT_EQ(
        shown(banners[0]->findChild<QLabel *>(QStringLiteral("detail"))),
        QStringLiteral("port in use\n\nMake sure no other copy of Mavrole is running, then try again."));
    EXPECT_EQ(banners[1]->findChild<QLabel *>(QStringLiteral("detail")), nullptr);
    EXPECT_EQ(std::vector<int>({retries, closes, authorizations, unlocks}), std::vector<int>({1, 1, 1, 1}));
    notices.setState({std::nullopt, std::nullopt, false, true, {}});
    ASSERT_EQ(notices.notices().size(), 1);
    notices.setState({});
    EXPECT_TRUE(notices.notices().isEmpty());
    EXPECT_FALSE(notices.isVisibleTo(&window));
}

// Pairing requests turned away come after the program's notices and before Accessibility,
// with what to do instead; closing the banner tells the binding. A device turned away while
// a pairing is under way is told rather than the pause.
TEST(Notices, TurnedAwayPairingRequestsSayWhatToDo) {
    int closed = 0;
    NoticesActions actions;
    actions.close_pairing = [&] { ++closed; };
    QWidget window;
    Notices notices(actions, &window);
    window.show();
    const QString compare = QStringLiteral("you and its user then both compare a code.");
    struct Case {
        bool paused;
        std::optional<QDateTime> resumes;
        std::optional<QString> turned_away;
        bool listed;
        QString title, detail_start;
    };
    const QDateTime at(QDate(2024, 5, 1), QTime(14, 3, 20));
    const Case cases[] = {
        {true, at, std::nullopt, false, QStringLiteral("Pairing requests from other devices are paused"),
         QStringLiteral("You declined one, so requests that come before ")},
        {true, std::nullopt, std::nullopt, false,
         QStringLiteral("Pairing requests from other devices are paused"),
         QStringLiteral("You declined one a short while ago, so requests that come now are turned away.")},
        {true, at, QStringLiteral("Desk"), true, QStringLiteral("Desk asked to pair and was turned away"),
         QStringLiteral(
             "Only one pairing runs at a time. Once the open one is done, click “Connect” in its row")},
        {false, std::nullopt, QStringLiteral("Desk"), false,
         QStringLiteral("Desk asked to pair and was turned away"),
         QStringLiteral("Only one pairing runs at a time. Once the open one is done, have its user click "
                        "“Connect” again")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.detail_start.toStdString());
        NoticesState state;
        state.messages = {{QStringLiteral("first"), QString()}};
        state.accessibility_missing = true;
        state.pairing_paused = c.paused;
        state.pairing_resumes = c.resumes;
        state.turned_away = c.turned_away;
        state.turned_away_listed = c.listed;
        notices.setState(state);
        const auto banners = notices.notices();
        ASSERT_EQ(banners.size(), 3);
        EXPECT_EQ(shown(banners[1]->findChild<QLabel *>(QStringLiteral("title"))), c.title);
        const QString detail = shown(banners[1]->findChild<QLabel *>(QStringLiteral("detail")));
        EXPECT_TRUE(detail.startsWith(c.detail_start)) << detail.toStdString();
        EXPECT_TRUE(detail.endsWith(compare)) << detail.toStdString();
        // To the second, in the form the language writes the time of day.
        EXPECT_EQ(detail.contains(QStringLiteral("03:20")), c.resumes && !c.turned_away)
            << detail.toStdString();
        EXPECT_EQ(shown(banners[2]->findChild<QLabel *>(QStringLiteral("title"))),
                  QStringLiteral("Input access needed"));
        QTest::mouseClick(button(banners[1], QStringLiteral("Close")), Qt::LeftButton);
    }
    EXPECT_EQ(closed, 4);
}

// The program's own notices come after the last error, each closed on its own.
TEST(Notices, ProgramNoticesFollowTheLastErrorAndCloseOneByOne) {
    std::vector<std::size_t> closed;
    NoticesActions actions;
    actions.close_message = [&](std::size_t index) { closed.push_back(index); };
    QWidget window;
    Notices notices(actions, &window);
    window.show();
    NoticesState state;
    state.last_error = QStringLiteral("oops");
    state.accessibility_missing = true;
    state.messages = {{QStringLiteral("first"), QStringLiteral("what was lost\nkept as /x")},
                      {QStringLiteral("second"), QString()}};
    notices.setState(state);
    const auto banners = notices.notices();
    ASSERT_EQ(banners.size(), 4);
    EXPECT_EQ(shown(banners[1]->findChild<QLabel *>(QStringLiteral("title"))), QStringLiteral("first"));
    EXPECT_EQ(shown(banners[1]->findChild<QLabel *>(QStringLiteral("detail"))),
              QStringLiteral("what was lost\nkept as /x"));
    EXPECT_EQ(shown(banners[2]->findChild<QLabel *>(QStringLiteral("title"))), QStringLiteral("second"));
    EXPECT_EQ(banners[2]->findChild<QLabel *>(QStringLiteral("detail")), nullptr);
    QTest::mouseClick(button(banners[2], QStringLiteral("Close")), Qt::LeftButton);
    QTest::mouseClick(button(banners[1], QStringLiteral("Close")), Qt::LeftButton);
    EXPECT_EQ(closed, (std::vector<std::size_t>{1, 0}));
}

TEST(AddDevice, ProblemsFromAddAreShownAndASuccessCloses) {
    std::vector<std::string> list{"desk.local"};
    std::vector<QString> typed;
    AddDeviceActions actions;
    actions.add = [&](const QString &text) -> std::optional<QString> {
        typed.push_back(text);
        if (auto problem = model::ManualAddress::problem(text, list)) return problem;
        list.push_back(model::ManualAddress::trimmed(text).toStdString());
        return std::nullopt;
    };
    struct Case {
        QString text;
        std::optional<QString> problem;
        bool add_enabled;
    };
    const Case cases[] = {
        {QString(), QStringLiteral("Enter an IP address or device name"), false},
        {QStringLiteral(" \t"), QStringLiteral("Enter an IP address or device name"), false},
        {QStringLiteral(" a b "),
         QStringLiteral("“a b” is not a valid address: enter an IP address or device name"), true},
        {QStringLiteral("Desk.LOCAL"), QStringLiteral("This address has already been added"), true},
        {QStringLiteral(" 10.0.0.9 "), std::nullopt, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        AddDeviceSheet sheet({}, actions);
        sheet.show();
        sheet.field()->setText(c.text);  // as typed or pasted (a tab cannot be typed)
        EXPECT_EQ(sheet.addButton()->isEnabled(), c.add_enabled);
        typed.clear();
        // Return submits also while "Add" is disabled.
        QTest::keyClick(sheet.field(), Qt::Key_Return);
        EXPECT_EQ(typed, std::vector<QString>{c.text});
        EXPECT_EQ(sheet.problemLabel()->isVisibleTo(&sheet), c.problem.has_value());
        if (c.problem) {
            EXPECT_EQ(shown(sheet.problemLabel()), *c.problem);
        }
        // Added or not, the sheet stays: an added address waits there for its outcome.
        EXPECT_TRUE(sheet.isVisible());
        if (!c.problem) {
            EXPECT_TRUE(sheet.field()->text().isEmpty());
        }
        EXPECT_EQ(sheet.cancelButton()->text(),
                  c.problem ? QStringLiteral("Cancel") : QStringLiteral("Done"));
    }
    EXPECT_EQ(list.back(), "10.0.0.9");
    list.resize(32, "x");
    AddDeviceSheet sheet({}, actions);
    sheet.field()->setText(QStringLiteral("10.0.0.10"));
    sheet.submit();
    EXPECT_EQ(shown(sheet.problemLabel()), QStringLiteral("At most 32 addresses can be added"));
    // Escape closes without adding.
    sheet.show();
    typed.clear();
    QTest::keyClick(sheet.field(), Qt::Key_Escape);
    EXPECT_FALSE(sheet.isVisible());
    EXPECT_TRUE(typed.empty());
}

TEST(AddDevice, EachAddressShowsItsStateAndCanBeRemoved) {
    using S = bridge::ManualAddressStatus::Status;
    auto status = [](std::string address, S state, std::optional<std::string> id = {},
                     std::optional<std::string> name = {}, std::optional<std::string> error = {}) {
        return bridge::ManualAddressStatus{std::move(address), state, std::move(id), std::move(name),
                                           std::move(error)};
    };
    struct Case {
        bridge::ManualAddressStatus status;
        QString symbol, description;
    };
    const Case cases[] = {
        {status("a", S::searching), QStringLiteral("magnifyingglass"), QStringLiteral("Searching…")},
        {status("b", S::found, "p1", "Desk"), QStringLiteral("checkmark.circle.fill"),
         QStringLiteral("Found Desk")},
        {status("c", S::found, "p1"), QStringLiteral("checkmark.circle.fill"), QStringLiteral("Found p1")},
        {status("d", S::found), QStringLiteral("checkmark.circle.fill"), QStringLiteral("Found ")},
        {status("e", S::noResponse), QStringLiteral("exclamationmark.circle"),
         QStringLiteral("No response: make sure Mavrole is open on the other device and the firewall allows "
                        "UDP 42420–42421")},
        {status("f", S::unresolved, {}, {}, "no such host"), QStringLiteral("xmark.circle"),
         QStringLiteral("Cannot resolve this name: no such host")},
        {status("g", S::unresolved), QStringLiteral("xmark.circle"),
         QStringLiteral("Cannot resolve this name: ")},
    };
    AddDeviceState state;
    for (const Case &c : cases) state.addresses.push_back(c.status);
    std::vector<std::string> removed;
    AddDeviceSheet sheet(state, {nullptr, [&](const std::string &a) { removed.push_back(a); }});
    const auto rows = sheet.rows();
    ASSERT_EQ(rows.size(), int(std::size(cases)));
    for (int i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(shown(rows[i]->findChild<QLabel *>(QStringLiteral("address"))),
                  QString::fromStdString(cases[i].status.address));
        EXPECT_EQ(shown(rows[i]->findChild<QLabel *>(QStringLiteral("description"))), cases[i].description);
        EXPECT_EQ(rows[i]->findChild<SymbolView *>()->symbol(), cases[i].symbol);
        EXPECT_TRUE(has_symbol(cases[i].symbol));
    }
    EXPECT_EQ(rows[1]->removeButton()->accessibleName(), QStringLiteral("Remove this address"));
    rows[1]->removeButton()->click();
    EXPECT_EQ(removed, std::vector<std::string>{"b"});
    // The model's answer removes the row; the sheet stays open; no addresses: no list.
    sheet.show();
    state.addresses.erase(state.addresses.begin() + 1);
    sheet.setState(state);
    EXPECT_EQ(sheet.rows().size(), int(std::size(cases)) - 1);
    EXPECT_EQ(sheet.rows()[0], rows[0]);
    EXPECT_TRUE(sheet.isVisible());
    sheet.setState({});
    EXPECT_TRUE(sheet.rows().isEmpty());
}

TEST(PermissionGuide, AccessStepFooterAndPolling) {
    int refreshes = 0;
    std::vector<bool> finished;
    PermissionGuideActions actions{[&] { ++refreshes; }, [&](bool share) { finished.push_back(share); }};
    {
        PermissionGuide guide({true}, false, actions);
        EXPECT_EQ(guide.accessIcon()->symbol(), QStringLiteral("checkmark.circle.fill"));
        EXPECT_EQ(guide.accessIcon()->tint(), Tint::green);
        EXPECT_EQ(guide.accessIcon()->accessibleName(), QStringLiteral("Allowed"));
        EXPECT_EQ(guide.doneButton()->text(), QStringLiteral("Get Started"));
        EXPECT_FALSE(guide.polling());
        EXPECT_FALSE(guide.findChild<QLabel *>(QStringLiteral("access-hint"))->isVisibleTo(&guide));
        guide.show();
        QTest::keyClick(&guide, Qt::Key_Return);
        EXPECT_FALSE(guide.isVisible());
        EXPECT_EQ(finished, std::vector<bool>{false});
    }
    EXPECT_EQ(finished.size(), 1u);  // reported once, not again when destroyed
    finished.clear();
    {
        PermissionGuide guide({false}, true, actions);
        EXPECT_EQ(guide.accessIcon()->symbol(), QStringLiteral("hand.raised.fill"));
        EXPECT_EQ(guide.accessIcon()->accessibleName(), QStringLiteral("Not allowed"));
        EXPECT_EQ(guide.doneButton()->text(), QStringLiteral("Set Up Later"));
        EXPECT_TRUE(guide.diagnosticsToggle()->isChecked());
        EXPECT_TRUE(guide.polling());
        guide.show();
        QTRY_COMPARE_WITH_TIMEOUT(refreshes, 1, 3000);
        guide.setState({true});
        EXPECT_FALSE(guide.polling());
        EXPECT_EQ(guide.doneButton()->text(), QStringLiteral("Get Started"));
        guide.setState({false});
        EXPECT_FALSE(guide.polling());  // once seen, never polled again
        guide.diagnosticsToggle()->click();
        guide.close();
        EXPECT_EQ(finished, std::vector<bool>{false});
    }
    finished.clear();
    {
        // Going away without being closed (the program ends) still reports the choice.
        PermissionGuide guide({true}, true, actions);
    }
    EXPECT_EQ(finished, std::vector<bool>{true});
}

TEST(PermissionGuide, SaysThisComputerAndPromisesNoReportWithoutAnAddress) {
    const QString sent = QStringLiteral("Anonymously sends disconnect reasons and connection-quality "
                                        "statistics, without device information or input.");
    const QString kept =
        QStringLiteral("This build has no address for diagnostic data: nothing is ever sent.");
    PermissionGuide guide({true, false}, false, {});
    const auto texts = [&] {
        QStringList out;
        for (const QLabel *label : guide.findChildren<QLabel *>()) out << label->text();
        return out;
    };
    EXPECT_TRUE(texts().contains(kept));
    EXPECT_FALSE(texts().contains(sent));
    EXPECT_TRUE(
        texts().contains(QStringLiteral("Used to share the keyboard and mouse and to let other devices "
                                        "control this computer. Typed content is not stored.")));
    for (const QString &text : texts())
        EXPECT_FALSE(text.contains(QStringLiteral("Mac"))) << text.toStdString();
    guide.setState({true, true});
    EXPECT_TRUE(texts().contains(sent));
    EXPECT_FALSE(texts().contains(kept));
}

// The section box: the headline title 4 px in from the edge, 6 px above its card, whose
// content sits in the card's padding, 8 px apart.
TEST(SectionBox, TitleAboveACardOfSpacedContent) {
    QWidget window;
    auto *column = new QVBoxLayout(&window);
    column->setContentsMargins(0, 0, 0, 0);
    auto *box = new SectionBox(QStringLiteral("File Transfers"));
    QLabel *rows[2] = {new QLabel(QStringLiteral("first")), new QLabel(QStringLiteral("second"))};
    for (QLabel *row : rows) box->content()->addWidget(row);
    column->addWidget(box);
    column->addStretch(1);
    window.resize(400, 300);
    window.show();
    QLabel *title = box->titleLabel();
    EXPECT_EQ(title->text(), QStringLiteral("File Transfers"));
    EXPECT_EQ(title->font(), text_font(TextStyle::headline, window.font()));
    EXPECT_EQ(title->contentsRect().left(), 4);
    EXPECT_EQ(title->width() - title->contentsRect().right() - 1, 4);
    auto *section = box->findChild<Card *>();
    ASSERT_TRUE(section);
    const QRect card = section->geometry();
    struct Gap {
        const char *what;
        int measured, expected;
    };
    for (const Gap &g : {Gap{"title to card", card.top() - title->geometry().bottom() - 1, 6},
                         Gap{"card's left padding", rows[0]->geometry().left(), 14},
                         Gap{"card's top padding", rows[0]->geometry().top(), 12},
                         Gap{"between rows", rows[1]->geometry().top() - rows[0]->geometry().bottom() - 1, 8},
                         Gap{"card's bottom padding", card.height() - rows[1]->geometry().bottom() - 1, 12}})
        EXPECT_EQ(g.measured, g.expected) << g.what;
    EXPECT_EQ(card.width(), 400) << "the card spans the width offered";
    box->setTitle(QStringLiteral("Other"));
    EXPECT_EQ(title->text(), QStringLiteral("Other"));
}

// The card: the full width offered with its content at the leading edge, its border inside
// its own bounds (two cards without spacing each keep theirs), colours from the palette.
TEST(Card, FillsTheWidthKeepsItsBorderInsideAndFollowsThePalette) {
    for (const QPalette &palette : {light_palette(), dark_palette()}) {
        QWidget window;
        window.setPalette(palette);
        window.setAutoFillBackground(true);
        auto *column = new QVBoxLayout(&window);
        column->setContentsMargins(10, 10, 10, 10);
        column->setSpacing(0);
        QLabel *narrow[2];
        Card *cards[2];
        for (int i = 0; i < 2; ++i) {
            auto *content = new QHBoxLayout;
            narrow[i] = new QLabel(QStringLiteral("x"));
            content->addWidget(narrow[i]);
            cards[i] = card(content);
            column->addWidget(cards[i]);
        }
        column->addStretch(1);
        window.resize(400, 200);
        const QImage image = window.grab().toImage();
        const QColor window_colour = palette.color(QPalette::Window);
        for (int i = 0; i < 2; ++i) {
            EXPECT_EQ(cards[i]->geometry().width(), 380);
            EXPECT_EQ(narrow[i]->geometry().left(), 14);  // at the leading edge, the padding in
        }
        ASSERT_EQ(cards[1]->geometry().top(), cards[0]->geometry().bottom() + 1);
        const QRect first = cards[0]->geometry(), second = cards[1]->geometry();
        const int x = first.center().x();
        const auto at = [&](int px, int py) { return image.pixelColor(px, py); };
        // Inside: the fill, one level off the window colour.
        const QColor fill = at(x, first.center().y());
        EXPECT_EQ(fill, Card::fill(palette));
        EXPECT_NE(fill, window_colour);
        // Just outside: the window. On each outer row and column: a border, not the fill.
        EXPECT_EQ(at(x, first.top() - 1), window_colour);
        EXPECT_EQ(at(first.left() - 1, first.center().y()), window_colour);
        for (const QPoint p :
             {QPoint(x, first.top()), QPoint(x, first.bottom()), QPoint(x, second.top()),
              QPoint(first.left(), first.center().y()), QPoint(first.right(), first.center().y())})
            EXPECT_NE(at(p.x(), p.y()), fill) << p.x() << "," << p.y();
        // The rounded corner leaves the window colour at the very corner.
        EXPECT_EQ(at(first.left(), first.top()), window_colour);
        // Dark colours come from the dark palette: a dark card, no fixed colour.
        EXPECT_EQ(is_dark(palette), fill.lightness() < 128);
    }
}
