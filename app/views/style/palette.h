// The application's two colour schemes and the one switch between them. Every window
// reads the application palette, so changing it here repaints windows already open.
//
// Colours are never fixed in a view: a view takes a palette role (secondary text is
// QPalette::PlaceholderText) or a Tint, whose colour depends on the scheme in force.
#pragma once

#include <QColor>
#include <QPalette>

class QPainter;
class QRectF;

namespace views {

enum class Appearance { system, light, dark };

// The Fusion palettes the application uses. Both keep every text (body, secondary, links,
// white on the accent) at 4.5:1 or better on the window, on cards and on buttons, and the
// accent, the focus ring and the controls' outlines at 3:1 or better.
QPalette light_palette();
QPalette dark_palette();

// Sets the house style (Fusion, once) and the palette for `appearance` on the whole application;
// open windows follow at once. `system` picks light or dark from the desktop's palette as
// Qt's platform theme reported it before this function first changed it; when that palette
// is a high-contrast one (the person's own, through qt6ct, the KDE or GTK platform theme),
// `system` keeps it, and the person's style under the house style's focus ring.
void apply_appearance(Appearance appearance);

// The desktop's palette as Qt's platform theme gave it, before this program changed it.
const QPalette &desktop_palette();
// Whether a palette asks for high contrast: its window and text, and its base and text,
// 19:1 apart or more, as black-and-white schemes are (Qt's own default palette is 18.1:1,
// the desktops' usual schemes 11 to 14:1).
bool is_high_contrast(const QPalette &palette);

// WCAG 2.1's relative luminance of a colour, and the contrast ratio of two (1 to 21).
double luminance(const QColor &colour);
double contrast(const QColor &a, const QColor &b);

// The ring that shows the keyboard focus: 3:1 or better against the window, cards and
// buttons of the palette (its link colour, else its highlight, else its text).
QColor focus_color(const QPalette &palette);
// The outline of a control's boundary (a switch's track, a text field, a check box): 3:1 or
// better against the window and cards.
QColor control_border(const QPalette &palette);
// Draws the focus ring `width` wide along the inside of `rect`.
void draw_focus_ring(QPainter &painter, const QRectF &rect, double radius, const QColor &colour,
                     double width = 2.0);

// Whether a palette is a dark scheme (its window colour is dark).
bool is_dark(const QPalette &palette);

// Colours named by meaning; each has a light and a dark form chosen by the palette.
enum class Tint {
    text,       // the palette's window text (icons drawn like text)
    secondary,  // the palette's secondary text
    accent,     // the accent colour as text and symbols are drawn in (the palette's link colour)
    red,
    orange,
    green,
};
QColor tint_color(Tint tint, const QPalette &palette, QPalette::ColorGroup group = QPalette::Active);

// `a` moved towards `b` by `amount` (0..1), each channel, alpha kept from `a`.
QColor mix(const QColor &a, const QColor &b, double amount);

}  // namespace views
