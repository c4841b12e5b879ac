#include "views/style/controls.h"

#include <QApplication>
#include <QEvent>
#include <QLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QStyleOptionButton>
#include <QToolButton>

#include <algorithm>
#include <utility>
#include <vector>

#include "views/style/fit.h"
#include "views/style/palette.h"

namespace views {

namespace {

// The track grows with the font, as the text beside it does.
int track_width() { return zoomed(34); }
int track_height() { return zoomed(20); }
constexpr int label_gap = 8;

// Re-derives a styled button's colours from the application palette whenever it changes.
class ButtonStyler : public QObject {
public:
    ButtonStyler(QAbstractButton *button, ButtonStyle style) : QObject(button), style_(style) {
        button->installEventFilter(this);
        apply(button);
    }

    bool eventFilter(QObject *watched, QEvent *event) override {
        if (event->type() == QEvent::ApplicationPaletteChange)
            QMetaObject::invokeMethod(
                this, [this, watched] { apply(static_cast<QAbstractButton *>(watched)); },
                Qt::QueuedConnection);
        return false;
    }

private:
    void apply(QAbstractButton *button) const {
        QPalette app = QApplication::palette(button);
        QPalette p = button->palette();
        p.setResolveMask(0);
        switch (style_) {
        case ButtonStyle::automatic:
        case ButtonStyle::bordered: break;
        case ButtonStyle::borderedProminent:
            for (auto group : {QPalette::Active, QPalette::Inactive}) {
                p.setColor(group, QPalette::Button, app.color(QPalette::Active, QPalette::Highlight));
                p.setColor(group, QPalette::ButtonText,
                           app.color(QPalette::Active, QPalette::HighlightedText));
            }
            p.setColor(QPalette::Disabled, QPalette::Button, app.color(QPalette::Active, QPalette::Button));
            break;
        case ButtonStyle::borderless:
            for (auto group : {QPalette::Active, QPalette::Inactive})
                p.setColor(group, QPalette::ButtonText, app.color(QPalette::Active, QPalette::Link));
            break;
        }
        button->setPalette(p);
    }

    ButtonStyle style_;
};

}  // namespace

Switch::Switch(const QString &text, bool label_hidden, QWidget *parent)
    : QCheckBox(text, parent),
      label_hidden_(label_hidden) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void Switch::showValue(bool on) {
    shown_ = on;
    const QSignalBlocker quiet(this);
    setChecked(on);
}

void Switch::setWanted(std::function<void(bool)> wanted) {
    connect(this, &QCheckBox::toggled, this, [this, wanted = std::move(wanted)](bool on) {
        showValue(shown_);
        if (wanted) wanted(on);
    });
}

QSize Switch::sizeHint() const {
    const int height = std::max(track_height() + 4, fontMetrics().height());
    if (label_hidden_) return QSize(track_width() + 4, height);
    return QSize(track_width() + 4 + label_gap + fontMetrics().horizontalAdvance(text()), height);
}

QRect Switch::track() const {
    const int x = label_hidden_ ? 2 : width() - track_width() - 2;
    return QRect(x, (height() - track_height()) / 2, track_width(), track_height());
}

bool Switch::hitButton(const QPoint &pos) const { return rect().contains(pos); }

void Switch::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPalette &p = palette();
    const QPalette::ColorGroup group = isEnabled() ? QPalette::Active : QPalette::Disabled;
    const QRectF t = QRectF(track()).adjusted(0.5, 0.5, -0.5, -0.5);
    const QColor on = p.color(group, QPalette::Highlight);
    const QColor off =
        mix(p.color(QPalette::Window), p.color(QPalette::WindowText), is_dark(p) ? 0.32 : 0.22);
    // An off track is outlined, so that the switch stands 3:1 off the card either way.
    painter.setPen(isChecked() ? QPen(Qt::NoPen) : QPen(control_border(p), 1.5));
    painter.setBrush(isChecked() ? on : off);
    painter.drawRoundedRect(t.adjusted(0.25, 0.25, -0.25, -0.25), t.height() / 2, t.height() / 2);
    const double knob = t.height() - 4;
    const double x = isChecked() ? t.right() - 2 - knob : t.left() + 2;
    painter.setBrush(isEnabled() ? QColor(255, 255, 255) : QColor(235, 235, 235));
    painter.setPen(QPen(QColor(0, 0, 0, 40), 0.5));
    painter.drawEllipse(QRectF(x, t.top() + 2, knob, knob));
    if (hasFocus())
        draw_focus_ring(painter, QRectF(track()).adjusted(-2, -2, 2, 2), t.height() / 2 + 2, focus_color(p));
    if (!label_hidden_) {
        painter.setPen(p.color(group, QPalette::WindowText));
        painter.drawText(QRect(0, 0, track().left() - label_gap, height()), Qt::AlignVCenter | Qt::AlignLeft,
                         text());
    }
}

void set_button_style(QAbstractButton *button, ButtonStyle style) {
    if (auto *push = qobject_cast<QPushButton *>(button)) push->setFlat(style == ButtonStyle::borderless);
    if (auto *tool = qobject_cast<QToolButton *>(button))
        tool->setAutoRaise(style == ButtonStyle::borderless);
    new ButtonStyler(button, style);
}

void fit_to_width(QWidget *window, int width) {
    QScrollArea *scroll = window_scroll(window);
    QLayout *layout = scroll ? scroll->widget()->layout() : window->layout();
    // A text changed just now reaches the layouts around it one turn of the event loop at a
    // time; measured before that, a row whose text took a second line would keep the height
    // of one. The inner layouts are brought up to date first, deepest first, each passing
    // its new size on to the layout around it.
    std::vector<std::pair<int, QWidget *>> nested;
    for (QWidget *child : window->findChildren<QWidget *>()) {
        if (!child->layout() || child->isWindow()) continue;
        int depth = 0;
        for (QWidget *up = child; up != window; up = up->parentWidget()) ++depth;
        nested.emplace_back(depth, child);
    }
    std::stable_sort(nested.begin(), nested.end(),
                     [](const auto &a, const auto &b) { return a.first > b.first; });
    for (const auto &[depth, child] : nested) child->layout()->activate();
    // Never fixed: the window may be made smaller than its content, which then scrolls.
    window->setMinimumSize(0, 0);
    window->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    if (!layout) return;
    layout->invalidate();
    const QSize room = room_for(window);
    const int wide = std::min(std::max(zoomed(width), layout->totalMinimumSize().width()), room.width());
    window->resize(wide, std::min(layout->totalHeightForWidth(wide), room.height()));
}

Spinner::Spinner(int extent, QWidget *parent) : QWidget(parent), extent_(extent) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    timer_.setInterval(80);
    connect(&timer_, &QTimer::timeout, this, [this] {
        step_ = (step_ + 1) % 8;
        update();
    });
}

void Spinner::showEvent(QShowEvent *) { timer_.start(); }
void Spinner::hideEvent(QHideEvent *) { timer_.stop(); }

void Spinner::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(QRectF(rect()).center());
    const double radius = extent_ / 2.0;
    const double dot = std::max(1.5, extent_ / 8.0);
    QColor colour = palette().color(QPalette::PlaceholderText);
    for (int i = 0; i < 8; ++i) {
        const int age = (step_ - i + 8) % 8;
        colour.setAlphaF(1.0 - age * 0.11);
        painter.setPen(Qt::NoPen);
        painter.setBrush(colour);
        painter.save();
        painter.rotate(i * 45.0);
        painter.drawEllipse(QPointF(0, -(radius - dot)), dot, dot);
        painter.restore();
    }
}

}  // namespace views
