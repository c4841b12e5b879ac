#include "views/style/fit.h"

#include <QApplication>
#include <QFontInfo>
#include <QGuiApplication>
#include <QScreen>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <cmath>

namespace views {

namespace {

// The pixel height of the font the windows were laid out for: 10 points at 96 dots an inch.
constexpr double reference_pixels = 10.0 * 96.0 / 72.0;
// A window manager's frame before the window has one to measure: a title bar and borders,
// in device pixels (the desktops' own are 24 to 43 high).
constexpr double frame_width = 12, frame_height = 48;

}  // namespace

double text_zoom() {
    const double pixels = QFontInfo(QApplication::font()).pixelSize();
    return std::max(1.0, pixels / reference_pixels);
}

int zoomed(int size) { return int(std::lround(size * text_zoom())); }

QSize room_for(const QWidget *window) {
    QScreen *screen = window ? window->screen() : nullptr;
    if (!screen) screen = QGuiApplication::primaryScreen();
    if (!screen) return {QWIDGETSIZE_MAX, QWIDGETSIZE_MAX};
    const QSize area = screen->availableGeometry().size();
    QSize frame;
    if (window && window->isWindow() && window->frameGeometry() != window->geometry())
        frame = window->frameGeometry().size() - window->geometry().size();
    // A frame not yet there (or none offscreen) is allowed for all the same.
    const double ratio = screen->devicePixelRatio();
    frame =
        frame.expandedTo(QSize(int(std::ceil(frame_width / ratio)), int(std::ceil(frame_height / ratio))));
    return (area - frame).expandedTo(QSize(1, 1));
}

QScrollArea *plain_scroll_area(QWidget *content, QWidget *parent) {
    auto *scroll = new QScrollArea(parent);
    scroll->setFrameShape(QFrame::NoFrame);
    // Not a stop of its own for Tab: the focus goes to the controls in it, which it scrolls
    // into view.
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The window's colour shows through, as if there were no scroll area.
    scroll->viewport()->setAutoFillBackground(false);
    content->setAutoFillBackground(false);
    // The content is as high as its wrapped texts need at the view's width (its layout's
    // height for width), not its least size hint, which measures each wrapped text at its
    // narrowest and would scroll content that fits. (The content holds wrapped texts.)
    QSizePolicy policy = content->sizePolicy();
    policy.setVerticalPolicy(QSizePolicy::Ignored);
    content->setSizePolicy(policy);
    scroll->setWidget(content);
    return scroll;
}

QVBoxLayout *scrolling_column(QWidget *window) {
    auto *outer = new QVBoxLayout(window);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *body = new QWidget;
    body->setObjectName(QStringLiteral("body"));
    auto *column = new QVBoxLayout(body);
    auto *scroll = plain_scroll_area(body);
    scroll->setObjectName(QStringLiteral("window-scroll"));
    outer->addWidget(scroll);
    return column;
}

QScrollArea *window_scroll(const QWidget *window) {
    return window->findChild<QScrollArea *>(QStringLiteral("window-scroll"), Qt::FindDirectChildrenOnly);
}

void resize_within_screen(QWidget *window, QSize wanted) {
    window->resize(wanted.boundedTo(room_for(window)));
}

}  // namespace views
