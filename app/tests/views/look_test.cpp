// The house look in light and dark, measured as drawn: every text 4.5:1 or better on what
// it stands on, every control's boundary 3:1 or better, and a keyboard focus that shows (the
// pixels that change when a control takes the focus change by 3:1 or more, over at least
// the control's whole outline).
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMap>
#include <QPushButton>
#include <QSlider>
#include <QTabBar>
#include <QTest>
#include <QToolButton>

#include <cmath>

#include "views/settings/form.h"
#include "views/style/card.h"
#include "views/style/controls.h"
#include "views/style/palette.h"

using namespace views;

namespace {

const Appearance schemes[] = {Appearance::light, Appearance::dark};

// WCAG 2.1's contrast ratio, worked out here rather than taken from the code under test.
double ratio(const QColor &a, const QColor &b) {
    auto luminance = [](const QColor &c) {
        auto linear = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * linear(c.redF()) + 0.7152 * linear(c.greenF()) + 0.0722 * linear(c.blueF());
    };
    const double x = luminance(a.toRgb()), y = luminance(b.toRgb());
    return (std::max(x, y) + 0.05) / (std::min(x, y) + 0.05);
}

// How many of the pixels of `image` stand 3:1 or more off `ground`.
int standing_out(const QImage &image, const QColor &ground) {
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) count += ratio(QColor(image.pixel(x, y)), ground) >= 3.0;
    return count;
}
const char *name_of(Appearance a) { return a == Appearance::dark ? "dark" : "light"; }

// The colour most of a widget's inner pixels have: what its text stands on.
QColor ground_of(QWidget *widget) {
    const QImage image = widget->grab().toImage();
    QMap<QRgb, int> counts;
    const QRect inner = image.rect().adjusted(4, 4, -4, -4);
    for (int y = inner.top(); y <= inner.bottom(); ++y)
        for (int x = inner.left(); x <= inner.right(); ++x) ++counts[image.pixel(x, y)];
    QRgb most = 0;
    int seen = -1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() > seen) most = it.key(), seen = it.value();
    return QColor(most);
}

TEST(Look, TextsStandOutFromTheirGround) {
    for (Appearance scheme : schemes) {
        apply_appearance(scheme);
        const QPalette p = QApplication::palette();
        const QColor window = p.color(QPalette::Window), card_fill = Card::fill(p);
        struct Pair {
            const char *what;
            QColor text, ground;
        };
        std::vector<Pair> pairs;
        for (auto [what, ground] : {std::pair{"window", window}, std::pair{"card", card_fill}}) {
            (void)what;
            pairs.push_back({"text", p.color(QPalette::WindowText), ground});
            pairs.push_back({"secondary text", p.color(QPalette::PlaceholderText), ground});
            pairs.push_back({"accent text", tint_color(Tint::accent, p), ground});
            for (Tint tint : {Tint::red, Tint::orange, Tint::green})
                pairs.push_back({"tinted text", tint_color(tint, p), ground});
        }
        pairs.push_back({"field text", p.color(QPalette::Text), p.color(QPalette::Base)});
        pairs.push_back({"selected text", p.color(QPalette::HighlightedText), p.color(QPalette::Highlight)});
        // Buttons as drawn: their text on the colour that fills them.
        QWidget holder;
        auto *row = new QHBoxLayout(&holder);
        auto *plain = new QPushButton(QStringLiteral("Cancel"));
        auto *main = new QPushButton(QStringLiteral("Get Started"));
        main->setDefault(true);
        set_button_style(main, ButtonStyle::borderedProminent);
        row->addWidget(plain);
        row->addWidget(main);
        holder.show();
        QCoreApplication::processEvents();
        pairs.push_back({"button text", plain->palette().color(QPalette::ButtonText), ground_of(plain)});
        pairs.push_back(
            {"default button text", main->palette().color(QPalette::ButtonText), ground_of(main)});
        for (const Pair &pair : pairs)
            EXPECT_GE(ratio(pair.text, pair.ground), 4.5)
                << name_of(scheme) << ": " << pair.what << " " << pair.text.name().toStdString() << " on "
                << pair.ground.name().toStdString();
        // The accent (a switch that is on, the main buttons) against the window and cards.
        for (const QColor &ground : {window, card_fill})
            EXPECT_GE(ratio(p.color(QPalette::Highlight), ground), 3.0)
                << name_of(scheme) << ": the accent on " << ground.name().toStdString();
        // A switch that is off shows its track 3:1 off the card: at least its outline.
        QWidget on_card;
        auto *inside = new QHBoxLayout;
        auto *off = new Switch(QStringLiteral("Sharing"));
        inside->addWidget(off);
        (new QVBoxLayout(&on_card))->addWidget(card(inside));
        on_card.show();
        QCoreApplication::processEvents();
        const QImage track = off->grab().toImage();
        EXPECT_GE(standing_out(track, card_fill), track.width() + track.height())
            << name_of(scheme) << ": the track of a switch that is off hardly shows on the card";
    }
}

// How many pixels of `control` change by 3:1 or more when it takes the keyboard focus,
// drawn on a card in a window.
struct FocusCase {
    const char *what;
    std::function<QWidget *()> make;
};

TEST(Look, FocusShowsOnEveryControl) {
    const FocusCase cases[] = {
        {"button", [] { return new QPushButton(QStringLiteral("Add Device")); }},
        {"default button",
         [] {
             auto *b = new QPushButton(QStringLiteral("Get Started"));
             b->setDefault(true);
             set_button_style(b, ButtonStyle::borderedProminent);
             return b;
         }},
        {"borderless button",
         [] {
             auto *b = new QPushButton(QStringLiteral("Remove"));
             set_button_style(b, ButtonStyle::borderless);
             return b;
         }},
        {"tool button",
         [] {
             auto *b = new QToolButton;
             b->setText(QStringLiteral("Settings…"));
             b->setAutoRaise(true);
             b->setFocusPolicy(Qt::StrongFocus);
             return b;
         }},
        {"check box", [] { return new QCheckBox(QStringLiteral("Share anonymous diagnostics data")); }},
        {"switch off", [] { return new Switch(QStringLiteral("Sharing")); }},
        {"switch on",
         [] {
             auto *s = new Switch(QStringLiteral("Sharing"));
             s->showValue(true);
             return s;
         }},
        {"drop-down list",
         [] {
             auto *c = new QComboBox;
             c->addItems({QStringLiteral("English"), QStringLiteral("日本語")});
             return c;
         }},
        {"text field", [] { return new QLineEdit(QStringLiteral("10.0.0.9")); }},
        {"slider",
         [] {
             auto *s = new QSlider(Qt::Horizontal);
             s->setRange(0, 10);
             s->setValue(5);
             return s;
         }},
        {"segments",
         [] {
             auto *s = new Segmented({});
             s->setOptions({QStringLiteral("System"), QStringLiteral("Light"), QStringLiteral("Dark")});
             s->setCurrent(0);
             return s;
         }},
        {"tabs",
         [] {
             auto *t = new QTabBar;
             t->addTab(QStringLiteral("General"));
             t->addTab(QStringLiteral("Keyboard"));
             t->setFocusPolicy(Qt::StrongFocus);
             return t;
         }},
    };
    for (Appearance scheme : schemes) {
        apply_appearance(scheme);
        for (const FocusCase &c : cases) {
            QWidget window;
            auto *column = new QVBoxLayout(&window);
            auto *inside = new QHBoxLayout;
            auto *before = new QPushButton(QStringLiteral("Before"));
            QWidget *control = c.make();
            inside->addWidget(before);
            inside->addWidget(control);
            column->addWidget(card(inside));
            window.show();
            window.activateWindow();
            ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
            // The segments take the focus on their first (selected) segment.
            QWidget *target = control->focusProxy() ? control->focusProxy() : control;
            if (auto *segments = qobject_cast<Segmented *>(control)) target = segments->buttons().first();
            before->setFocus(Qt::TabFocusReason);
            QCoreApplication::processEvents();
            const QImage off = control->grab().toImage();
            target->setFocus(Qt::TabFocusReason);
            QCoreApplication::processEvents();
            ASSERT_TRUE(target->hasFocus()) << c.what;
            const QImage on = control->grab().toImage();
            int changed = 0;
            for (int y = 0; y < on.height(); ++y)
                for (int x = 0; x < on.width(); ++x)
                    if (ratio(QColor(on.pixel(x, y)), QColor(off.pixel(x, y))) >= 3.0) ++changed;
            // A tab's outline is its own, not the whole bar's.
            const auto *tabs = qobject_cast<QTabBar *>(target);
            const QSize size = (tabs ? tabs->tabRect(tabs->currentIndex()).size() : target->size()) *
                               target->devicePixelRatioF();
            EXPECT_GE(changed, 2 * (size.width() + size.height()))
                << name_of(scheme) << ": the focus on a " << c.what << " changes " << changed
                << " pixels by 3:1 or more, its outline is " << 2 * (size.width() + size.height());
        }
    }
}

}  // namespace
