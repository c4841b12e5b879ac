// The arrangement editor driven like a person would: mouse presses, moves and releases,
// and the keyboard; which offsets reach `place`, and what assistive technology sees. Then
// the editor in the main window, bound to a model on the fake core.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QTest>
#include <QTranslator>

#include "program/main_window_binding.h"
#include "i18n/catalog.h"
#include "model_fixture.h"
#include "views/arrangement/arrangement_view.h"

using arrangement::ArrangedDevice;
using arrangement::Offset;
using views::ArrangementState;
using views::ArrangementView;

namespace {

struct Placed {
    std::string id;
    std::optional<Offset> offset;
};

ArrangedDevice device(std::string id, std::vector<arrangement::Display> displays, std::optional<Offset> offset = {},
                      ArrangedDevice::State state = ArrangedDevice::State::connected) {
    return {id, id + " name", std::string("linux"), std::move(displays), offset, state};
}

QPoint at(QPointF p) { return p.toPoint(); }

// An editor 600 points wide: the main display 1440x900, "p" placed right of it and "u"
// (1920x1080) in the tray, as in the worked example.
struct Editor : testing::Test {
    std::vector<Placed> placed;
    ArrangementView view{{[this](const std::string &id, std::optional<Offset> o) {
        placed.push_back({id, o});
    }}};

    Editor() {
        ArrangementState s;
        s.device_name = QStringLiteral("This PC");
        s.local = {{0, 0, 1440, 900, 1}};
        s.devices = {device("p", {{0, 0, 1440, 900, 1}}, Offset{1440, 0}),
                     device("u", {{0, 0, 1920, 1080, 1}})};
        view.setState(s);
        view.resize(600, 260);
        view.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&view));
    }
    QPointF chip() const { return view.chipRect("u")->center(); }
    QPointF tile() const { return view.tileRect("p")->center(); }
    // A press, moves in steps of 5 points towards `to`, and the release there.
    void drag(QPointF from, QPointF to, const std::function<void()> &before_release = {}) {
        QTest::mousePress(&view, Qt::LeftButton, {}, at(from));
        const QPointF way = to - from;
        const int steps = std::max(1, int(std::hypot(way.x(), way.y()) / 5));
        for (int i = 1; i <= steps; ++i) QTest::mouseMove(&view, at(from + way * double(i) / steps));
        if (before_release) before_release();
        QTest::mouseRelease(&view, Qt::LeftButton, {}, at(to));
    }
};

TEST_F(Editor, ChipDroppedOnTheCanvasCentresTheDeviceUnderThePointer) {
    drag(chip(), {400, 110}, [&] {
        // The chip's device floats under the pointer while the chip is dragged.
        ASSERT_TRUE(view.dragging());
        EXPECT_EQ(view.dragging()->id, "u");
        EXPECT_EQ(view.dragging()->location, (arrangement::Point{400, 110}));
        EXPECT_TRUE(view.layout().floating_tile(view.dragging()));
    });
    EXPECT_FALSE(view.dragging());
    ASSERT_EQ(placed.size(), 1u);
    EXPECT_EQ(placed[0].id, "u");
    ASSERT_TRUE(placed[0].offset);
    EXPECT_NEAR(placed[0].offset->x, 1353.75, 1e-6);
    EXPECT_NEAR(placed[0].offset->y, -90, 1e-6);
}

TEST_F(Editor, TilesMoveByTheDragAndLeaveOffTheCanvas) {
    const double s = view.layout().mapping.scale;
    const QPointF from = tile();
    // Within the canvas: the offset moves by the drag at the editor's scale, unrounded.
    drag(from, from + QPointF(-40, 30), [&] {
        ASSERT_TRUE(view.dragging());
        EXPECT_EQ(view.tileRect("p")->center(), from + QPointF(-40, 30));
        EXPECT_FALSE(view.layout().over_tray(view.dragging()));
    });
    ASSERT_EQ(placed.size(), 1u);
    ASSERT_TRUE(placed[0].offset);
    EXPECT_NEAR(placed[0].offset->x, 1440 - 40 / s, 1e-6);
    EXPECT_NEAR(placed[0].offset->y, 30 / s, 1e-6);

    // On the tray: the tray lights up while it is there, and the device is unplaced.
    drag(from, {from.x(), 240}, [&] {
        EXPECT_TRUE(view.layout().over_tray(view.dragging()));
        EXPECT_EQ(view.layout().tray_hint(view.dragging()), arrangement::TrayHint::release_to_unplace);
    });
    // Past the right edge of the editor: unplaced as well.
    drag(from, {650, from.y()});
    ASSERT_EQ(placed.size(), 3u);
    EXPECT_EQ(placed[1].id, "p");
    EXPECT_FALSE(placed[1].offset);
    EXPECT_EQ(placed[2].id, "p");
    EXPECT_FALSE(placed[2].offset);
}

TEST_F(Editor, ShortDragsChipsLeftInTheTrayAndCancelledDragsPlaceNothing) {
    // 9 points: no drag, nothing moves.
    drag(tile(), tile() + QPointF(9, 0), [&] { EXPECT_FALSE(view.dragging()); });
    drag(chip(), chip() + QPointF(0, -9));
    // A chip dropped back on the tray, or outside the editor.
    drag(chip(), chip() + QPointF(200, 0));
    drag(chip(), {300, -40});
    // Escape ends a drag without a drop.
    QTest::mousePress(&view, Qt::LeftButton, {}, at(tile()));
    QTest::mouseMove(&view, at(tile() + QPointF(30, 0)));
    ASSERT_TRUE(view.dragging());
    QTest::keyClick(view.item("p"), Qt::Key_Escape);
    EXPECT_FALSE(view.dragging());
    QTest::mouseRelease(&view, Qt::LeftButton, {}, at(tile() + QPointF(30, 0)));
    // A press on the empty canvas or on this computer's display takes nothing.
    drag({20, 20}, {200, 100});
    drag({300, 110}, {100, 100});
    EXPECT_TRUE(placed.empty());
}

TEST_F(Editor, KeyboardReachesEveryChipAndTileAndPlaces) {
    // Tab order: the placed tile, then the chip; each named by its device's name.
    QWidget *p = view.item("p");
    QWidget *u = view.item("u");
    ASSERT_TRUE(p && u);
    EXPECT_EQ(p->nextInFocusChain(), u);
    for (auto [item, name] : {std::pair{p, "p name"}, std::pair{u, "u name"}}) {
        QAccessibleInterface *a = QAccessible::queryAccessibleInterface(item);
        ASSERT_TRUE(a);
        EXPECT_EQ(a->text(QAccessible::Name), QString::fromLatin1(name));
        EXPECT_EQ(a->role(), QAccessible::ListItem);
        EXPECT_FALSE(a->text(QAccessible::Description).isEmpty());
    }
    // The items stand where the tile and chip are drawn.
    EXPECT_EQ(p->geometry(), view.tileRect("p")->toAlignedRect());
    EXPECT_EQ(u->geometry(), view.chipRect("u")->toAlignedRect());

    // A chip: an arrow key puts it beside this computer's displays on that side.
    u->setFocus(Qt::TabFocusReason);
    QTest::keyClick(u, Qt::Key_Left);
    QTest::keyClick(u, Qt::Key_Return);
    // A tile: arrows move it by 10 points, Ctrl+arrow puts it beside, Delete unplaces.
    QTest::keyClick(p, Qt::Key_Up);
    QTest::keyClick(p, Qt::Key_Down, Qt::ControlModifier);
    QTest::keyClick(p, Qt::Key_Delete);
    const double s = view.layout().mapping.scale;
    ASSERT_EQ(placed.size(), 5u);
    EXPECT_EQ(placed[0].id, "u");
    EXPECT_NEAR(placed[0].offset->x, -1920, 1e-9);
    EXPECT_NEAR(placed[0].offset->y, -90, 1e-9);
    EXPECT_NEAR(placed[1].offset->x, 1440, 1e-9);
    EXPECT_EQ(placed[2].id, "p");
    EXPECT_NEAR(placed[2].offset->x, 1440, 1e-9);
    EXPECT_NEAR(placed[2].offset->y, -10 / s, 1e-9);
    EXPECT_NEAR(placed[3].offset->x, 0, 1e-9);
    EXPECT_NEAR(placed[3].offset->y, 900, 1e-9);
    EXPECT_FALSE(placed[4].offset);

    // When the model places the chip's device, the same item (still focused) becomes its tile.
    ArrangementState next = view.state();
    next.devices[1].offset = Offset{-1920, -90};
    view.setState(next);
    EXPECT_EQ(view.item("u"), u);
    EXPECT_EQ(u->geometry(), view.tileRect("u")->toAlignedRect());
    EXPECT_FALSE(view.chipRect("u"));
}

TEST_F(Editor, DrivenPeerAndTrayHint) {
    // Everything placed: the tray invites unplacing; the driven peer's label says so.
    ArrangementState next = view.state();
    next.devices[1].offset = Offset{-1920, 0};
    next.pointer_on = "p";
    view.setState(next);
    EXPECT_EQ(view.layout().tray_hint(std::nullopt), arrangement::TrayHint::drag_here);
    const QString description =
        QAccessible::queryAccessibleInterface(view.item("p"))->text(QAccessible::Description);
    EXPECT_TRUE(description.startsWith(QStringLiteral("The pointer is here"))) << description.toStdString();
    // A driven id that names no placed device highlights nothing and breaks nothing.
    next.pointer_on = "nobody";
    view.setState(next);
    view.repaint();
}

// The tile of the driven device, a common 1920×1080 screen in an editor as wide as the
// main window's, shows its name and "The pointer is here" (on two lines), in English and
// Japanese; only a tile too small for any of it shows the platform symbol alone.
TEST(EditorLabels, TheDrivenTileKeepsItsNameAndState) {
    ArrangementView view({});
    ArrangedDevice desk = device("desk", {{0, 0, 1920, 1080, 1}}, Offset{1920, 0});
    desk.name = "Desk";
    view.setState({QStringLiteral("This PC"), {{0, 0, 1920, 1080, 1}}, {desk}, std::string("desk")});
    view.resize(views::MainWindow::first_size.width() - 40, view.height());
    const QSizeF tile = view.tileRect("desk")->size();
    for (const char *language : {"en_US", "ja_JP"}) {
        QTranslator *catalog = i18n::install_catalog(QLocale(QString::fromLatin1(language)));
        ASSERT_NE(catalog, nullptr);
        const QString here = ArrangementView::tr("The pointer is here");
        const auto lines = views::tile_label_lines(view.font(), tile, QStringLiteral("Desk"), here, true);
        ASSERT_TRUE(lines) << language << " in a tile of " << tile.width() << "×" << tile.height();
        EXPECT_LE(lines->size(), 2);
        EXPECT_EQ(lines->join(QString()).remove(QLatin1Char(' ')), QString(here).remove(QLatin1Char(' ')))
            << language;
        QCoreApplication::removeTranslator(catalog);
        delete catalog;
    }
    EXPECT_FALSE(views::tile_label_lines(view.font(), QSizeF(40, 24), QStringLiteral("Desk"),
                                         QStringLiteral("The pointer is here"), true));
}

// The editor in the main window: a drop reaches the core as the offset, the core's answer
// comes back as a placed tile, and a drop on the tray clears the placement.
TEST(EditorBinding, DropsReachTheCoreAndPlacementsComeBack) {
    ModelFixture f;
    f.displays.list = {{0, 0, 1440, 900, 1}};
    f.make();
    f.event(R"({"event":"started"})");
    f.connected("b1", "Desk B", "10.0.0.2", "linux");
    app::MainWindowBinding bound(*f.model, nullptr);
    bound.present();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&bound.window()));
    views::ArrangementView *editor = bound.arrangement();
    ASSERT_EQ(bound.window().arrangementEditor(), editor);
    QCoreApplication::processEvents();
    ASSERT_TRUE(editor->chipRect("b1"));
    EXPECT_EQ(editor->state().device_name, QStringLiteral("This PC"));
    ASSERT_EQ(editor->state().local.size(), 1u);

    // Drag the chip to the right of this computer's display.
    const QPointF from = editor->chipRect("b1")->center();
    const arrangement::Rect home = editor->layout().local_tiles()[0];
    const QPointF to(home.max_x() + home.width / 2, home.centre().y);
    QTest::mousePress(editor, Qt::LeftButton, {}, from.toPoint());
    for (int i = 1; i <= 10; ++i) QTest::mouseMove(editor, (from + (to - from) * (i / 10.0)).toPoint());
    QTest::mouseRelease(editor, Qt::LeftButton, {}, to.toPoint());
    const auto sent = ModelFixture::texts("set_placement");
    ASSERT_EQ(sent.size(), 1u);
    ASSERT_EQ(sent[0].rfind("b1|", 0), 0u) << sent[0];
    const auto offset = nlohmann::json::parse(sent[0].substr(3));
    EXPECT_NEAR(offset["x"].get<double>(), 1440 + 1440 / 2.0 - 720, 1.0 / editor->layout().mapping.scale);
    EXPECT_NEAR(offset["y"].get<double>(), 0, 1.0 / editor->layout().mapping.scale);

    // The core fits it and reports the placement: the chip becomes a tile.
    f.event(
        R"({"event":"placement_changed","peer_id":"b1","offset":{"x":1440,"y":0},"updated_ms":5,"source":"local"})");
    QCoreApplication::processEvents();
    ASSERT_TRUE(editor->tileRect("b1"));
    EXPECT_FALSE(editor->chipRect("b1"));

    // Dropped on the tray, the placement is cleared.
    const QPointF tile = editor->tileRect("b1")->center();
    const QPointF tray(tile.x(), editor->layout().strip.centre().y);
    QTest::mousePress(editor, Qt::LeftButton, {}, tile.toPoint());
    for (int i = 1; i <= 10; ++i) QTest::mouseMove(editor, (tile + (tray - tile) * (i / 10.0)).toPoint());
    QTest::mouseRelease(editor, Qt::LeftButton, {}, tray.toPoint());
    const auto cleared = ModelFixture::texts("set_placement");
    ASSERT_EQ(cleared.size(), 2u);
    EXPECT_EQ(cleared[1], "b1|<null>");
}

}  // namespace
