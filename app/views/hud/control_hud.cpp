#include "views/hud/control_hud.h"

#include <QApplication>
#include <QCursor>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include "platform/compositing/compositing.h"
#include "platform/panels/panels.h"
#include "views/style/controls.h"
#include "views/style/icons.h"
#include "views/style/palette.h"
#include "views/style/peer_text.h"
#include "views/style/text.h"

namespace hud {

namespace {

using views::TextStyle;

// The card's content: 16 px left and right, 12 px top and bottom, a row spaced by 12.
QHBoxLayout *content_row(QWidget *content) {
    auto *row = new QHBoxLayout(content);
    row->setContentsMargins(16, 12, 16, 12);
    row->setSpacing(12);
    return row;
}

views::SymbolView *symbol(const QString &name, views::Tint tint) {
    const int extent = views::extent_for(views::text_font(TextStyle::title2, QApplication::font()));
    return new views::SymbolView(name, tint, extent, extent + 4);
}

QString hud_title(const QString &peer_name) {
    return ControlHud::tr("Controlling %1").arg(views::peer_name(peer_name));
}

// The HUD's texts, set when it is built and again at each showing of the kept content: the
// device may be another, the language may have changed.
void set_hud_texts(QWidget *content, const QString &peer_name) {
    content->findChild<views::ElidedLabel *>(QStringLiteral("title"))->setFullText(hud_title(peer_name));
    views::set_label_text(content->findChild<QLabel *>(QStringLiteral("hint")),
                          ControlHud::tr("Ctrl+Alt+Super+Esc releases input"));
    auto *button = content->findChild<QPushButton *>(QStringLiteral("stop"));
    button->setText(ControlHud::tr("Stop"));
    button->setAccessibleName(ControlHud::tr("Stop"));
}

QWidget *hud_view(const QString &peer_name, std::function<void()> stop) {
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("hud"));
    QHBoxLayout *row = content_row(content);
    row->addWidget(symbol(QStringLiteral("cursorarrow.motionlines"), views::Tint::accent), 0,
                   Qt::AlignVCenter);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    // A long name is shortened rather than widening the panel.
    auto *title = new views::ElidedLabel(Qt::ElideRight);
    title->setObjectName(QStringLiteral("title"));
    QFont bold = QApplication::font();
    bold.setBold(true);
    title->setFont(bold);
    texts->addWidget(title);
    auto *hint = views::text_label({}, TextStyle::caption, true, true);
    hint->setObjectName(QStringLiteral("hint"));
    texts->addWidget(hint);
    row->addLayout(texts, 1);
    auto *button = new QPushButton;
    button->setObjectName(QStringLiteral("stop"));
    // Clicking it must not take the focus from the window in front.
    button->setFocusPolicy(Qt::NoFocus);
    views::set_button_style(button, views::ButtonStyle::borderedProminent);
    QObject::connect(button, &QPushButton::clicked, content, [stop = std::move(stop)] {
        if (stop) stop();
    });
    row->addWidget(button, 0, Qt::AlignVCenter);
    set_hud_texts(content, peer_name);
    return content;
}

QWidget *notice_view(const QString &message) {
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("notice"));
    QHBoxLayout *row = content_row(content);
    row->addWidget(symbol(QStringLiteral("lock.shield"), views::Tint::orange), 0, Qt::AlignVCenter);
    auto *text = views::text_label(message, TextStyle::body, false, true);
    text->setObjectName(QStringLiteral("message"));
    row->addWidget(text, 1);
    return content;
}

// Builds, places and shows a panel titled `title` around the content: `width` wide, at
// least min_height tall, taller when the content needs it (a wrapped notice).
std::unique_ptr<Panel> present(QWidget *content, int width, const QString &title) {
    // Asked at each showing: a compositing manager may have started or ended meanwhile.
    auto panel = std::make_unique<Panel>(content, platform::compositing_manager_running(), title);
    panel->setFixedWidth(width);
    QLayout *layout = panel->layout();
    layout->activate();
    const int height = std::max(ControlHud::min_height, layout->totalHeightForWidth(width));
    panel->setFixedHeight(height);
    QScreen *screen = QGuiApplication::screenAt(QCursor::pos());
    if (!screen) screen = QGuiApplication::primaryScreen();
    if (screen) {
        panel->setScreen(screen);
        panel->move(placement(screen->availableGeometry(), panel->size()).topLeft());
    }
    // The window manager reads the task-list states as the window is mapped.
    panel->winId();
    platform::keep_off_task_lists(panel->windowHandle());
    panel->show();
    return panel;
}

}  // namespace

Panel::Panel(QWidget *content, bool composited, const QString &title)
    : QWidget(nullptr),
      composited_(composited) {
    // "[*]" in a title marks where a modified window shows "*": a peer's name is shown as it is.
    QString shown = title;
    setWindowTitle(shown.replace(QStringLiteral("[*]"), QStringLiteral("[*][*]")));
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                   Qt::WindowDoesNotAcceptFocus);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_TranslucentBackground, composited);
    setAttribute(Qt::WA_X11DoNotAcceptFocus);
    setFocusPolicy(Qt::NoFocus);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(margin, margin, margin, margin);
    layout->addWidget(content);
}

void Panel::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    const QPalette &pal = palette();
    const QColor border = views::mix(pal.color(QPalette::Window), pal.color(QPalette::WindowText), 0.18);
    if (!composited_) {
        // Every pixel opaque, the border on the outermost one.
        painter.fillRect(rect(), pal.color(QPalette::Window));
        painter.setPen(QPen(border, 1));
        painter.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
        return;
    }
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF card = QRectF(rect()).adjusted(margin, margin, -margin, -margin);
    // A soft shadow in the margin: a few widening rings, fainter outwards.
    for (int i = margin; i > 0; --i) {
        QPainterPath ring;
        ring.addRoundedRect(card.adjusted(-i, -i + 1, i, i + 1), radius + i, radius + i);
        painter.fillPath(ring, QColor(0, 0, 0, 10));
    }
    QColor fill = pal.color(QPalette::Window);
    // Nearly opaque: the desktop shows through a little, the text stays readable on any
    // background.
    fill.setAlpha(238);
    QPainterPath shape;
    shape.addRoundedRect(card, radius, radius);
    painter.fillPath(shape, fill);
    painter.setPen(QPen(border, 1));
    painter.drawPath(shape);
}

QRect placement(const QRect &available, const QSize &size) {
    const int x = available.x() + available.width() / 2 - size.width() / 2;
    const int y = available.y() + 18;
    return QRect(QPoint(x, y), size);
}

ControlHud::ControlHud() {
    notice_expiry_.setSingleShot(true);
    notice_expiry_.setInterval(notice_time);
    QObject::connect(&notice_expiry_, &QTimer::timeout, &notice_expiry_, [this] { notice_panel_.reset(); });
}

ControlHud::~ControlHud() {
    panel_.reset();
    delete content_.data();  // when no panel holds it
}

void ControlHud::show(const QString &peerName, std::function<void()> stop) {
    hide();
    // One content for every showing: a new stop button each time would leave the style's
    // drawings of the last one cached under a palette key no button has any more.
    if (!content_)
        content_ = hud_view(QString(), [stop = stop_] {
            // A copy: the call may show the HUD again, which replaces the callback.
            const std::function<void()> call = *stop;
            if (call) call();
        });
    *stop_ = std::move(stop);
    set_hud_texts(content_, peerName);
    content_->show();
    panel_ = present(content_, hud_width, hud_title(peerName));
}

void ControlHud::warmUp() {
    // The first panel pays for its fonts, symbols and style; drawing one off screen at
    // start keeps the first real showing within a frame.
    Panel panel(hud_view(QStringLiteral("Mavrole"), nullptr), true);
    panel.setFixedWidth(hud_width);
    panel.layout()->activate();
    panel.grab();
}

void ControlHud::hide() {
    if (!panel_) return;
    panel_->hide();
    // The content stays for the next showing, out of the panel.
    if (content_) {
        content_->hide();
        content_->setParent(nullptr);
    }
    // The stop button may be what hides the HUD: the panel goes once its click returns.
    panel_.release()->deleteLater();
}

void ControlHud::notice(const QString &message) {
    notice_expiry_.stop();
    notice_panel_.reset();
    notice_panel_ = present(notice_view(message), notice_width, message);
    notice_expiry_.start();
}

}  // namespace hud
