// Symbols by the names the interface is described with ("plus", "ellipsis",
// "checkmark.circle.fill", …). Each name maps to a freedesktop icon-theme name, used when
// the desktop's theme has it, and to a bundled SVG (":/mavrole/icons/<name>.svg") otherwise.
// Either way the symbol is drawn in one colour, the Tint's colour in the palette in force
// when it is painted, so icons follow the colour scheme and the disabled state.
//
// To add a symbol: draw a 24×24 one-colour SVG into views/style/icons/, list it in the
// views' CMake resources and add its line to the table in icons.cpp.
#pragma once

#include <QIcon>
#include <QWidget>

#include "views/style/palette.h"

namespace views {

// The freedesktop icon-theme name for a symbol, empty when the theme has no fitting icon
// (then only the bundled drawing is used).
QString theme_icon_name(const QString &symbol);
// Whether a bundled drawing exists for the symbol.
bool has_symbol(const QString &symbol);

// The symbol as an icon for buttons, actions and menus, drawn in `tint`.
QIcon symbol_icon(const QString &symbol, Tint tint = Tint::text);

// The application's own icon (full colour, not a symbol).
QIcon app_icon();

// A symbol drawn as a picture in a fixed-width frame, e.g. the platform icon of a device
// row. Hidden from assistive technology unless given an accessible name (a status).
class SymbolView : public QWidget {
    Q_OBJECT
public:
    // `extent`: the symbol's height in pixels; `frame_width`: the frame it is centred in.
    SymbolView(const QString &symbol, Tint tint, int extent, int frame_width, QWidget *parent = nullptr);
    void setSymbol(const QString &symbol, Tint tint);
    const QString &symbol() const { return symbol_; }
    Tint tint() const { return tint_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString symbol_;
    Tint tint_;
    QIcon icon_;
    int extent_;
    int frame_width_;
};

// The symbol's pixel height for text of a role's size (see text.h): a symbol set beside a
// title-2 text uses extent_for(font of title-2).
int extent_for(const QFont &font);

}  // namespace views
