#include "views/style/palette.h"

#include <QApplication>
#include <QPainter>
#include <QProxyStyle>
#include <QStyle>
#include <QStyleFactory>
#include <QStyleOption>

#include <algorithm>
#include <cmath>

#include "views/style/card.h"

namespace views {

namespace {

QPalette make_palette(const QColor &window, const QColor &text, const QColor &base, const QColor &button,
                      const QColor &accent, const QColor &on_accent, const QColor &link,
                      const QColor &secondary, const QColor &disabled) {
    QPalette p(button, window);  // derives Light, Midlight, Mid, Dark and Shadow from the button colour
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, base);
    p.setColor(QPalette::AlternateBase, mix(base, text, 0.04));
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Button, button);
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::BrightText, QColor(255, 255, 255));
    p.setColor(QPalette::Highlight, accent);
    p.setColor(QPalette::HighlightedText, on_accent);
    p.setColor(QPalette::Link, link);
    p.setColor(QPalette::LinkVisited, link);
    p.setColor(QPalette::PlaceholderText, secondary);
    p.setColor(QPalette::ToolTipBase, base);
    p.setColor(QPalette::ToolTipText, text);
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText, QPalette::PlaceholderText})
        p.setColor(QPalette::Disabled, role, disabled);
    p.setColor(QPalette::Disabled, QPalette::Highlight, mix(accent, window, 0.5));
    // Fusion etches disabled text with the Light colour, one pixel down and right: on a dark
    // window that doubles every disabled line (the tray menu's status lines). The window's
    // own colour hides the etching.
    p.setColor(QPalette::Disabled, QPalette::Light, window);
    p.setColor(QPalette::Inactive, QPalette::Highlight, accent);
    return p;
}

// Fusion with room beside a push button's text (Fusion leaves about 3 points there, so a
// long label such as "Open Download Page" touches its border), tabs centred above their
// page, as a settings window's toolbar has them, and a focus that shows: a 2-pixel ring in
// the focus colour on every control (Fusion only tints a button's border, 2.5:1 off the
// card, and not at all on a default button). Push buttons are drawn flat, so that their
// text stands on exactly the colour the palette names (Fusion's gradient lightens the
// accent under a default button's text to 3:1). Over a high-contrast palette the style
// is the one the person chose and only the focus ring is added.
class HouseStyle : public QProxyStyle {
public:
    explicit HouseStyle(const QString &base)
        : QProxyStyle(make_base(base)),
          house_look_(base.compare(QLatin1String("Fusion"), Qt::CaseInsensitive) == 0) {
        setObjectName(QStringLiteral("mavrole"));
    }
    QSize sizeFromContents(ContentsType type, const QStyleOption *option, const QSize &size,
                           const QWidget *widget) const override {
        QSize result = QProxyStyle::sizeFromContents(type, option, size, widget);
        if (type == CT_PushButton) result.rwidth() += 12;
        return result;
    }
    int styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
                  QStyleHintReturn *returned) const override {
        if (hint == SH_TabBar_Alignment) return Qt::AlignHCenter;
        return QProxyStyle::styleHint(hint, option, widget, returned);
    }
    void drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                       const QWidget *widget) const override {
        const bool focus = option->state & State_HasFocus;
        switch (element) {
        case PE_FrameFocusRect:
            // Check boxes, tabs, tool buttons and lists ask for it around what has the focus.
            draw_focus_ring(*painter, QRectF(option->rect).adjusted(-1, -1, 1, 1), 3,
                            focus_color(option->palette));
            return;
        case PE_PanelButtonCommand:
            if (house_look_) {
                draw_button_panel(option, painter);
                return;
            }
            break;
        case PE_FrameLineEdit:  // a text field's frame (an editable drop-down list has none)
        case PE_IndicatorCheckBox:
            QProxyStyle::drawPrimitive(element, option, painter, widget);
            if (house_look_)
                outline(painter, option->rect, element == PE_IndicatorCheckBox ? 2 : 3,
                        control_border(option->palette));
            if (focus && element != PE_IndicatorCheckBox)
                draw_focus_ring(*painter, option->rect, 3, focus_color(option->palette));
            return;
        default: break;
        }
        QProxyStyle::drawPrimitive(element, option, painter, widget);
    }
    void drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                     const QWidget *widget) const override {
        const auto *button = qstyleoption_cast<const QStyleOptionButton *>(option);
        if (element != CE_PushButton || !button || !(option->state & State_HasFocus)) {
            QProxyStyle::drawControl(element, option, painter, widget);
            // The base style asks itself, not this style, for a tab's focus frame.
            if (element == CE_TabBarTab && (option->state & State_HasFocus))
                draw_focus_ring(*painter, QRectF(option->rect).adjusted(1, 1, -1, -1), 4,
                                focus_color(option->palette));
            return;
        }
        // Drawn as without the focus (no second, inner focus frame), then ringed.
        QStyleOptionButton unfocused = *button;
        unfocused.state &= ~State_HasFocus;
        QProxyStyle::drawControl(element, &unfocused, painter, widget);
        {
            const bool filled =
                button && !(button->features & QStyleOptionButton::Flat) &&
                option->palette.color(QPalette::Button) == option->palette.color(QPalette::Highlight);
            // On the accent a ring of the accent would not show: one in its text colour inside.
            if (filled)
                draw_focus_ring(*painter, QRectF(option->rect).adjusted(3, 3, -3, -3), 3,
                                option->palette.color(QPalette::HighlightedText));
            else
                draw_focus_ring(*painter, QRectF(option->rect).adjusted(1, 1, -1, -1), 3,
                                focus_color(option->palette));
        }
    }
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex *option, QPainter *painter,
                            const QWidget *widget) const override {
        QProxyStyle::drawComplexControl(control, option, painter, widget);
        if (!(option->state & State_HasFocus)) return;
        switch (control) {
        case CC_ComboBox:
        case CC_SpinBox:
            draw_focus_ring(*painter, QRectF(option->rect).adjusted(1, 1, -1, -1), 3,
                            focus_color(option->palette));
            break;
        case CC_Slider: draw_focus_ring(*painter, option->rect, 4, focus_color(option->palette)); break;
        default: break;
        }
    }

private:
    static QStyle *make_base(const QString &name) {
        QStyle *style = QStyleFactory::create(name);
        return style ? style : QStyleFactory::create(QStringLiteral("Fusion"));
    }
    static void outline(QPainter *painter, const QRect &rect, double radius, const QColor &colour) {
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setBrush(Qt::NoBrush);
        painter->setPen(QPen(colour, 1));
        painter->drawRoundedRect(QRectF(rect).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
        painter->restore();
    }
    static void draw_button_panel(const QStyleOption *option, QPainter *painter) {
        const QPalette &p = option->palette;
        QColor fill = p.color(QPalette::Button);
        const bool filled = fill == p.color(QPalette::Highlight);
        if (option->state & (State_Sunken | State_On))
            fill = mix(fill, p.color(QPalette::ButtonText), 0.12);
        else if (option->state & State_MouseOver && option->state & State_Enabled)
            fill = mix(fill, p.color(QPalette::ButtonText), 0.05);
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        const QRectF r = QRectF(option->rect).adjusted(0.5, 0.5, -0.5, -0.5);
        painter->setBrush(fill);
        painter->setPen(
            QPen(filled ? fill : mix(p.color(QPalette::Window), p.color(QPalette::WindowText), 0.3), 1));
        painter->drawRoundedRect(r, 4, 4);
        painter->restore();
    }

    bool house_look_;
};

// The name of the style Qt chose for the desktop (the person's, through the platform theme
// or QT_STYLE_OVERRIDE), read before this program first sets its own.
const QString &desktop_style_name() {
    static const QString name = QApplication::style() && !QApplication::style()->name().isEmpty()
                                    ? QApplication::style()->name()
                                    : QStringLiteral("Fusion");
    return name;
}

}  // namespace

QColor mix(const QColor &a, const QColor &b, double amount) {
    auto channel = [amount](int x, int y) { return int(x + (y - x) * amount + 0.5); };
    return QColor(channel(a.red(), b.red()), channel(a.green(), b.green()), channel(a.blue(), b.blue()),
                  a.alpha());
}

// The accent is the fill of the main buttons, of a switch that is on and of a selection,
// its text (on_accent) 4.5:1 or better on it; the link colour is the accent as text and as
// the focus ring. In the dark scheme a light accent carries dark text: a blue dark enough
// for white text would stand 3:1 at most from the cards.
QPalette light_palette() {
    return make_palette(QColor(0xf5, 0xf5, 0xf7), QColor(0x1d, 0x1d, 0x1f), QColor(0xff, 0xff, 0xff),
                        QColor(0xfc, 0xfc, 0xfd), QColor(0x0a, 0x60, 0xd0), QColor(0xff, 0xff, 0xff),
                        QColor(0x0a, 0x60, 0xd0), QColor(0x5e, 0x5e, 0x63), QColor(0xa0, 0xa0, 0xa5));
}

QPalette dark_palette() {
    return make_palette(QColor(0x1f, 0x1f, 0x21), QColor(0xf2, 0xf2, 0xf7), QColor(0x2a, 0x2a, 0x2d),
                        QColor(0x3a, 0x3a, 0x3d), QColor(0x5e, 0xa3, 0xff), QColor(0x0b, 0x12, 0x20),
                        QColor(0x5e, 0xa3, 0xff), QColor(0xa8, 0xa8, 0xad), QColor(0x86, 0x86, 0x8b));
}

const QPalette &desktop_palette() {
    // Read before this program first sets a palette of its own.
    static const QPalette desktop = QGuiApplication::palette();
    return desktop;
}

bool is_high_contrast(const QPalette &palette) {
    return contrast(palette.color(QPalette::Window), palette.color(QPalette::WindowText)) >= 19.0 &&
           contrast(palette.color(QPalette::Base), palette.color(QPalette::Text)) >= 19.0;
}

double luminance(const QColor &colour) {
    const QColor rgb = colour.toRgb();
    auto linear = [](double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
    return 0.2126 * linear(rgb.redF()) + 0.7152 * linear(rgb.greenF()) + 0.0722 * linear(rgb.blueF());
}

double contrast(const QColor &a, const QColor &b) {
    const double x = luminance(a), y = luminance(b);
    return (std::max(x, y) + 0.05) / (std::min(x, y) + 0.05);
}

QColor focus_color(const QPalette &palette) {
    const QColor grounds[] = {palette.color(QPalette::Window), Card::fill(palette),
                              palette.color(QPalette::Button), palette.color(QPalette::Base)};
    for (auto role : {QPalette::Link, QPalette::Highlight}) {
        const QColor candidate = palette.color(QPalette::Active, role);
        if (std::all_of(std::begin(grounds), std::end(grounds),
                        [&](const QColor &ground) { return contrast(candidate, ground) >= 3.0; }))
            return candidate;
    }
    return palette.color(QPalette::Active, QPalette::WindowText);
}

QColor control_border(const QPalette &palette) {
    return mix(palette.color(QPalette::Window), palette.color(QPalette::WindowText),
               is_dark(palette) ? 0.5 : 0.58);
}

void draw_focus_ring(QPainter &painter, const QRectF &rect, double radius, const QColor &colour,
                     double width) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(colour, width));
    const double half = width / 2;
    painter.drawRoundedRect(rect.adjusted(half, half, -half, -half), std::max(0.0, radius - half),
                            std::max(0.0, radius - half));
    painter.restore();
}

bool is_dark(const QPalette &palette) { return palette.color(QPalette::Window).lightness() < 128; }

void apply_appearance(Appearance appearance) {
    const QPalette &desktop = desktop_palette();
    desktop_style_name();
    const bool high_contrast = appearance == Appearance::system && is_high_contrast(desktop);
    QStyle *style = QApplication::style();
    if (!style || style->objectName() != QLatin1String("mavrole") ||
        style->property("mavrole-high-contrast").toBool() != high_contrast) {
        // A high-contrast palette keeps the style the person chose (the house style only
        // adds its focus ring); otherwise the house look is Fusion's.
        const QString base = high_contrast && style ? desktop_style_name() : QStringLiteral("Fusion");
        auto *house = new HouseStyle(base);
        house->setProperty("mavrole-high-contrast", high_contrast);
        QApplication::setStyle(house);
    }
    if (high_contrast) {
        QApplication::setPalette(desktop);
        return;
    }
    const bool dark =
        appearance == Appearance::dark || (appearance == Appearance::system && is_dark(desktop));
    QApplication::setPalette(dark ? dark_palette() : light_palette());
}

QColor tint_color(Tint tint, const QPalette &palette, QPalette::ColorGroup group) {
    const bool dark = is_dark(palette);
    switch (tint) {
    case Tint::text: return palette.color(group, QPalette::WindowText);
    case Tint::secondary: return palette.color(group, QPalette::PlaceholderText);
    case Tint::accent: return palette.color(group, QPalette::Link);
    // Darker than the usual system colours in the light scheme and lighter in the dark one,
    // so that a line of text in them reads at 4.5:1 on the window and on cards.
    case Tint::red: return dark ? QColor(0xff, 0x6b, 0x61) : QColor(0xc0, 0x1f, 0x17);
    case Tint::orange: return dark ? QColor(0xff, 0xa5, 0x1f) : QColor(0xa8, 0x50, 0x00);
    case Tint::green: return dark ? QColor(0x3a, 0xd1, 0x5c) : QColor(0x18, 0x7a, 0x31);
    }
    return palette.color(group, QPalette::WindowText);
}

}  // namespace views
