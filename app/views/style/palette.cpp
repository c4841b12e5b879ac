#include "views/style/palette.h"

#include <QApplication>
#include <QProxyStyle>
#include <QStyle>
#include <QStyleFactory>

namespace views {

namespace {

QPalette make_palette(const QColor &window, const QColor &text, const QColor &base, const QColor &button,
                      const QColor &accent, const QColor &secondary, const QColor &disabled) {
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
    p.setColor(QPalette::HighlightedText, QColor(255, 255, 255));
    p.setColor(QPalette::Link, accent);
    p.setColor(QPalette::LinkVisited, accent);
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
// long label such as "Open Download Page" touches its border), and tabs centred above
// their page, as a settings window's toolbar has them.
class HouseStyle : public QProxyStyle {
public:
    HouseStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {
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
};

Appearance &system_scheme() {
    // The desktop's choice, read before this program first sets a palette of its own.
    static Appearance scheme = is_dark(QGuiApplication::palette()) ? Appearance::dark : Appearance::light;
    return scheme;
}

}  // namespace

QColor mix(const QColor &a, const QColor &b, double amount) {
    auto channel = [amount](int x, int y) { return int(x + (y - x) * amount + 0.5); };
    return QColor(channel(a.red(), b.red()), channel(a.green(), b.green()), channel(a.blue(), b.blue()),
                  a.alpha());
}

QPalette light_palette() {
    return make_palette(QColor(0xf5, 0xf5, 0xf7), QColor(0x1d, 0x1d, 0x1f), QColor(0xff, 0xff, 0xff),
                        QColor(0xfc, 0xfc, 0xfd), QColor(0x0a, 0x60, 0xd0), QColor(0x5e, 0x5e, 0x63),
                        QColor(0xa0, 0xa0, 0xa5));
}

QPalette dark_palette() {
    return make_palette(QColor(0x1f, 0x1f, 0x21), QColor(0xf2, 0xf2, 0xf7), QColor(0x2a, 0x2a, 0x2d),
                        QColor(0x3a, 0x3a, 0x3d), QColor(0x2f, 0x7d, 0xf0), QColor(0xa8, 0xa8, 0xad),
                        QColor(0x86, 0x86, 0x8b));
}

bool is_dark(const QPalette &palette) { return palette.color(QPalette::Window).lightness() < 128; }

void apply_appearance(Appearance appearance) {
    const Appearance desktop = system_scheme();
    if (QApplication::style() == nullptr || QApplication::style()->objectName() != QLatin1String("mavrole"))
        QApplication::setStyle(new HouseStyle);
    const Appearance scheme = appearance == Appearance::system ? desktop : appearance;
    QApplication::setPalette(scheme == Appearance::dark ? dark_palette() : light_palette());
}

QColor tint_color(Tint tint, const QPalette &palette, QPalette::ColorGroup group) {
    const bool dark = is_dark(palette);
    switch (tint) {
    case Tint::text: return palette.color(group, QPalette::WindowText);
    case Tint::secondary: return palette.color(group, QPalette::PlaceholderText);
    case Tint::accent: return palette.color(group, QPalette::Highlight);
    // Darker than the usual system reds and oranges in the light scheme, so that a red
    // line of text on a light window still reads at 4.5:1.
    case Tint::red: return dark ? QColor(0xff, 0x5a, 0x50) : QColor(0xd7, 0x26, 0x1c);
    case Tint::orange: return dark ? QColor(0xff, 0xa5, 0x1f) : QColor(0xc2, 0x5e, 0x00);
    case Tint::green: return dark ? QColor(0x3a, 0xd1, 0x5c) : QColor(0x1f, 0x8f, 0x3a);
    }
    return palette.color(group, QPalette::WindowText);
}

}  // namespace views
