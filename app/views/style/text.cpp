#include "views/style/text.h"

#include <QApplication>
#include <QEvent>
#include <QPainter>
#include <QStyle>

#include "views/style/peer_text.h"

namespace views {

QFont text_font(TextStyle style, const QFont &base) {
    QFont font = base;
    const double size = base.pointSizeF() > 0 ? base.pointSizeF() : 10.0;
    auto at = [&](double factor, double floor) { font.setPointSizeF(std::max(size * factor, floor)); };
    switch (style) {
    case TextStyle::body: break;
    case TextStyle::headline: font.setWeight(QFont::DemiBold); break;
    case TextStyle::subheadline: at(0.92, 8.0); break;
    case TextStyle::caption: at(0.85, 7.5); break;
    case TextStyle::title3: at(1.2, 10.0); break;
    case TextStyle::title2: at(1.4, 12.0); break;
    }
    return font;
}

void set_text_style(QWidget *widget, TextStyle style) {
    widget->setFont(text_font(style, QApplication::font()));
}

void set_secondary(QWidget *widget) { widget->setForegroundRole(QPalette::PlaceholderText); }

namespace {

// Re-derives a tinted widget's text colour whenever the application palette changes.
// Q_OBJECT gives it a meta-object of its own, so that findChildren<TextTinter *> finds only
// tinters: without it the cast takes any QObject for one (Qt 6.4), and a new tint would
// delete every child of the widget.
class TextTinter : public QObject {
    Q_OBJECT
public:
    TextTinter(QWidget *widget, Tint tint) : QObject(widget), tint_(tint) {
        widget->installEventFilter(this);
        apply(widget);
    }
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (event->type() == QEvent::ApplicationPaletteChange)
            QMetaObject::invokeMethod(
                this, [this, watched] { apply(static_cast<QWidget *>(watched)); }, Qt::QueuedConnection);
        return false;
    }

private:
    void apply(QWidget *widget) const {
        QPalette p = widget->palette();
        p.setResolveMask(0);
        const QColor colour = tint_color(tint_, QApplication::palette());
        for (auto group : {QPalette::Active, QPalette::Inactive}) {
            p.setColor(group, QPalette::WindowText, colour);
            p.setColor(group, QPalette::Text, colour);
        }
        widget->setPalette(p);
    }
    Tint tint_;
};

}  // namespace

void set_text_tint(QWidget *widget, Tint tint) {
    for (auto *old : widget->findChildren<TextTinter *>(QString(), Qt::FindDirectChildrenOnly)) delete old;
    new TextTinter(widget, tint);
}

void set_selectable(QLabel *label) {
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    label->setCursor(Qt::IBeamCursor);
}

QLabel *text_label(const QString &text, TextStyle style, bool secondary, bool wrap, QWidget *parent) {
    auto *label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    set_text_style(label, style);
    if (secondary) set_secondary(label);
    label->setWordWrap(wrap);
    set_label_text(label, text);
    return label;
}

void set_label_text(QLabel *label, const QString &text) {
    label->setTextFormat(Qt::PlainText);
    if (label->text() != text) label->setText(text);
    const QString name = without_isolation(text);
    if (label->accessibleName() != name) label->setAccessibleName(name);
}

ElidedLabel::ElidedLabel(Qt::TextElideMode mode, QWidget *parent) : QLabel(parent), mode_(mode) {
    setTextFormat(Qt::PlainText);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
}

void ElidedLabel::setFullText(const QString &text) {
    if (text == full_) return;
    full_ = text;
    const QString name = without_isolation(text);
    setAccessibleName(name);
    setToolTip(plain_tooltip(name));
    updateGeometry();
    update();
}

bool ElidedLabel::elided() const { return fontMetrics().horizontalAdvance(full_) > contentsRect().width(); }

QSize ElidedLabel::minimumSizeHint() const {
    return QSize(fontMetrics().horizontalAdvance(QStringLiteral("……")), fontMetrics().height());
}

QSize ElidedLabel::sizeHint() const {
    return QSize(fontMetrics().horizontalAdvance(full_) + 1, fontMetrics().height());
}

void ElidedLabel::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    const QRect area = contentsRect();
    const QString shown = fontMetrics().elidedText(full_, mode_, area.width());
    style()->drawItemText(&painter, area, int(alignment()) | Qt::TextSingleLine, palette(), isEnabled(),
                          shown, foregroundRole());
}

}  // namespace views

#include "text.moc"
