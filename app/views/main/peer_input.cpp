#include "views/main/peer_input.h"

#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScreen>
#include <QSlider>
#include <QVBoxLayout>

#include "views/style/card.h"
#include "views/style/controls.h"
#include "views/style/fit.h"
#include "views/style/peer_text.h"
#include "views/style/text.h"

namespace views {

namespace {

constexpr int steps_per_unit = 4;  // sliders move in quarters

QSlider *speed_slider(double maximum) {
    auto *slider = new QSlider(Qt::Horizontal);
    slider->setRange(1, int(maximum * steps_per_unit));
    slider->setSingleStep(1);
    slider->setPageStep(steps_per_unit);
    return slider;
}

}  // namespace

PeerInputView::PeerInputView(const QString &peer_name, const model::PeerInput &input,
                             std::function<void(const model::PeerInput &)> set_input, QWidget *parent)
    : QWidget(parent),
      set_input_(std::move(set_input)),
      input_(input) {
    // Grown with the font, never wider than the screen.
    setFixedWidth(std::min(zoomed(360), room_for(nullptr).width() - 28));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    header_ = text_label({}, TextStyle::subheadline, true);
    header_->setObjectName(QStringLiteral("header"));
    header_->setContentsMargins(4, 0, 4, 0);
    column->addWidget(header_);

    auto *grid = new QGridLayout;
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(10);
    pointer_ = speed_slider(4);
    scroll_ = speed_slider(5);
    invert_ = new Switch(QString());
    auto add_slider = [&](int row, QSlider *slider, const QString &high) {
        auto *label = text_label({});
        label->setBuddy(slider);
        grid->addWidget(label, row, 0);
        grid->addWidget(text_label(QStringLiteral("0.25×"), TextStyle::caption, true), row, 1);
        grid->addWidget(slider, row, 2);
        grid->addWidget(text_label(high, TextStyle::caption, true), row, 3);
        return label;
    };
    pointer_title_ = add_slider(0, pointer_, QStringLiteral("4×"));
    scroll_title_ = add_slider(1, scroll_, QStringLiteral("5×"));
    invert_title_ = text_label({});
    grid->addWidget(invert_title_, 2, 0);
    grid->addWidget(invert_, 2, 1, 1, 3, Qt::AlignRight);
    grid->setColumnStretch(2, 1);
    column->addWidget(card(grid));

    auto *footer = new QHBoxLayout;
    footer->setContentsMargins(4, 0, 0, 0);
    values_ = text_label({}, TextStyle::subheadline, true);
    values_->setObjectName(QStringLiteral("values"));
    restore_ = new QPushButton;
    restore_->setAutoDefault(false);
    footer->addWidget(values_);
    footer->addStretch(1);
    footer->addWidget(restore_);
    column->addLayout(footer);

    connect(pointer_, &QSlider::valueChanged, this, [this](int value) {
        model::PeerInput next = input_;
        next.pointerSpeed = double(value) / steps_per_unit;
        write(next);
    });
    connect(scroll_, &QSlider::valueChanged, this, [this](int value) {
        model::PeerInput next = input_;
        next.scrollSpeed = double(value) / steps_per_unit;
        write(next);
    });
    connect(invert_, &QCheckBox::toggled, this, [this](bool on) {
        model::PeerInput next = input_;
        next.invertScroll = on;
        write(next);
    });
    connect(restore_, &QPushButton::clicked, this, [this] { write(model::PeerInput{}); });
    setState(peer_name, input);
    retranslate();
}

void PeerInputView::retranslate() {
    set_label_text(header_, tr("On %1").arg(views::peer_name(peer_name_)));
    set_label_text(pointer_title_, tr("Pointer speed"));
    pointer_->setAccessibleName(tr("Pointer speed"));
    set_label_text(scroll_title_, tr("Scroll speed"));
    scroll_->setAccessibleName(tr("Scroll speed"));
    set_label_text(invert_title_, tr("Invert scroll direction"));
    invert_->setText(tr("Invert scroll direction"));
    restore_->setText(tr("Restore Defaults"));
}

void PeerInputView::changeEvent(QEvent *event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) retranslate();
}

QString PeerInputView::values_text(const model::PeerInput &input) {
    return QString::asprintf("%.2f× · %.2f×", input.pointerSpeed, input.scrollSpeed);
}

void PeerInputView::setState(const QString &peer_name, const model::PeerInput &input) {
    peer_name_ = peer_name;
    set_label_text(header_, tr("On %1").arg(views::peer_name(peer_name)));
    input_ = input;
    const QSignalBlocker a(pointer_), b(scroll_), c(invert_);
    pointer_->setValue(qRound(input.pointerSpeed * steps_per_unit));
    scroll_->setValue(qRound(input.scrollSpeed * steps_per_unit));
    invert_->setChecked(input.invertScroll);
    show_values();
}

void PeerInputView::write(model::PeerInput next) {
    // Kept at once, so that a second control moved before the model answers starts from
    // this value rather than from the one before it.
    input_ = next;
    show_values();
    if (set_input_) set_input_(next);
}

void PeerInputView::show_values() {
    set_label_text(values_, values_text(input_));
    restore_->setEnabled(!input_.is_default());
}

PeerInputPopover::PeerInputPopover(const QString &peer_name, const model::PeerInput &input,
                                   std::function<void(const model::PeerInput &)> set_input, QWidget *anchor)
    : QWidget(anchor, Qt::Popup),
      anchor_(anchor) {
    setAttribute(Qt::WA_TranslucentBackground);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(14, 14, 14, 14);
    view_ = new PeerInputView(peer_name, input, std::move(set_input));
    layout->addWidget(view_);
}

void PeerInputPopover::popup() {
    adjustSize();
    const QRect anchor(anchor_->mapToGlobal(QPoint(0, 0)), anchor_->size());
    QPoint at(anchor.center().x() - width() / 2, anchor.bottom() + 4);
    if (const QScreen *screen = anchor_->screen()) {
        const QRect area = screen->availableGeometry();
        at.setX(std::clamp(at.x(), area.left(), std::max(area.left(), area.right() - width())));
        if (at.y() + height() > area.bottom()) at.setY(std::max(area.top(), anchor.top() - 4 - height()));
    }
    move(at);
    show();
    view_->pointerSlider()->setFocus(Qt::PopupFocusReason);
}

void PeerInputPopover::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
    painter.fillPath(path, palette().color(QPalette::Window));
    painter.setPen(QPen(Card::border(palette()), 1));
    painter.drawPath(path);
}

void PeerInputPopover::hideEvent(QHideEvent *) { emit closed(); }

}  // namespace views
