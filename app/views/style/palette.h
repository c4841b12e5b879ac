// The application's two colour schemes and the one switch between them. Every window
// reads the application palette, so changing it here repaints windows already open.
//
// Colours are never fixed in a view: a view takes a palette role (secondary text is
// QPalette::PlaceholderText) or a Tint, whose colour depends on the scheme in force.
#pragma once

#include <QColor>
#include <QPalette>

namespace views {

enum class Appearance { system, light, dark };

// The Fusion palettes the application uses. Both keep body text at 12:1 or better and
// secondary text (PlaceholderText) at 4.5:1 or better on the window and on cards.
QPalette light_palette();
QPalette dark_palette();

// Sets the house style (Fusion, once) and the palette for `appearance` on the whole application;
// open windows follow at once. `system` picks light or dark from the desktop's palette as
// Qt's platform theme reported it before this function first changed it.
void apply_appearance(Appearance appearance);

// Whether a palette is a dark scheme (its window colour is dark).
bool is_dark(const QPalette &palette);

// Colours named by meaning; each has a light and a dark form chosen by the palette.
enum class Tint {
    text,       // the palette's window text (icons drawn like text)
    secondary,  // the palette's secondary text
    accent,     // the palette's highlight (the accent colour)
    red,
    orange,
    green,
};
QColor tint_color(Tint tint, const QPalette &palette, QPalette::ColorGroup group = QPalette::Active);

// `a` moved towards `b` by `amount` (0..1), each channel, alpha kept from `a`.
QColor mix(const QColor &a, const QColor &b, double amount);

}  // namespace views
