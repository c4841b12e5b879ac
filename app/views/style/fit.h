// How large windows are. Their widths grow with the desktop's font (a window drawn for a
// 10-point font is twice as wide at 20 points), and none opens larger than the work area
// of its screen (the screen less the desktop's panels and the window manager's frame):
// what does not fit scrolls.
#pragma once

#include <QSize>

class QLayout;
class QScrollArea;
class QVBoxLayout;
class QWidget;

namespace views {

// The application font's size over the 10 points the windows were laid out for; never
// below 1.
double text_zoom();
// `size` grown with the application font.
int zoomed(int size);

// The room a window has on its screen: the work area (the screen's available geometry)
// less an allowance for the window manager's frame around it (the frame it has once shown).
QSize room_for(const QWidget *window);

// Gives `window` a column that scrolls when the window is smaller than its content: the
// window's layout holds a frameless scroll area, the returned layout is the scrolled
// column (its margins 0: set the window's own). Used with fit_to_width.
QVBoxLayout *scrolling_column(QWidget *window);
// The scroll area scrolling_column made for `window`, if any.
QScrollArea *window_scroll(const QWidget *window);

// A frameless vertical scroll area around `content` that takes the window's background;
// horizontal scrolling only where the content's minimum width does not fit.
QScrollArea *plain_scroll_area(QWidget *content, QWidget *parent = nullptr);

// Sizes `window` to `wanted`, cut to the room it has on its screen (room_for).
void resize_within_screen(QWidget *window, QSize wanted);

}  // namespace views
