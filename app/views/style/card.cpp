#include "views/style/card.h"

#include <QPainter>
#include <QPainterPath>

#include "views/style/palette.h"
#include "views/style/text.h"

namespace views {

namespace {

constexpr double radius = 10.0;

class Divider : public QFrame {
public:
    explicit Divider(QWidget *parent) : QFrame(parent) {
        setFixedHeight(1);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

protected:
    void paintEvent(QPaintEvent *) override { QPainter(this).fillRect(rect(), Card::border(palette())); }
};

}  // namespace

Card::Card(QWidget *parent) : QFrame(parent) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    setContentsMargins(0, 0, 0, 0);
}

QColor Card::fill(const QPalette &palette) {
    const QColor window = palette.color(QPalette::Window);
    const QColor text = palette.color(QPalette::WindowText);
    return mix(window, text, is_dark(palette) ? 0.07 : 0.045);
}

QColor Card::border(const QPalette &palette) {
    QColor line = mix(palette.color(QPalette::Window), palette.color(QPalette::WindowText), 0.3);
    line.setAlphaF(0.5);
    return line;
}

void Card::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The stroke's centre line runs half a line inside the bounds.
    const QRectF outline = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath path;
    path.addRoundedRect(outline, radius - 0.5, radius - 0.5);
    painter.fillPath(path, fill(palette()));
    painter.setPen(QPen(border(palette()), 1.0));
    painter.drawPath(path);
}

void Card::setContent(QLayout *content) {
    content->setContentsMargins(14, 12, 14, 12);
    setLayout(content);
}

Card *card(QLayout *content, QWidget *parent) {
    auto *box = new Card(parent);
    box->setContent(content);
    return box;
}

SectionBox::SectionBox(const QString &title, QWidget *parent) : QWidget(parent) {
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    title_ = text_label(title, TextStyle::headline);
    title_->setContentsMargins(4, 0, 4, 0);
    column->addWidget(title_);
    content_ = new QVBoxLayout;
    content_->setSpacing(8);
    column->addWidget(card(content_));
}

void SectionBox::setTitle(const QString &title) { set_label_text(title_, title); }

QFrame *divider(QWidget *parent) { return new Divider(parent); }

}  // namespace views
