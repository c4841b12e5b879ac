#include "views/style/icons.h"

#include <QApplication>
#include <QFile>
#include <QIconEngine>
#include <QPainter>
#include <QSvgRenderer>

#include <map>

namespace views {

namespace {

// The symbols in use and their closest freedesktop names (symbolic, one-colour icons).
const std::map<QString, QString> &theme_names() {
    static const std::map<QString, QString> table{
        {QStringLiteral("plus"), QStringLiteral("list-add-symbolic")},
        {QStringLiteral("ellipsis"), QStringLiteral("view-more-horizontal-symbolic")},
        {QStringLiteral("slider.horizontal.3"), QStringLiteral("preferences-system-symbolic")},
        {QStringLiteral("exclamationmark.triangle.fill"), QStringLiteral("dialog-warning-symbolic")},
        {QStringLiteral("exclamationmark.circle"), QStringLiteral("emblem-important-symbolic")},
        {QStringLiteral("xmark.circle"), QString()},
        {QStringLiteral("minus.circle"), QString()},
        {QStringLiteral("checkmark.circle.fill"), QStringLiteral("emblem-ok-symbolic")},
        {QStringLiteral("hand.raised.fill"), QString()},
        {QStringLiteral("lock.fill"), QStringLiteral("changes-prevent-symbolic")},
        {QStringLiteral("iphone"), QStringLiteral("phone-symbolic")},
        {QStringLiteral("desktopcomputer"), QStringLiteral("computer-symbolic")},
        {QStringLiteral("laptopcomputer"), QStringLiteral("computer-laptop-symbolic")},
        {QStringLiteral("pc"), QString()},
        {QStringLiteral("smartphone"), QString()},
        {QStringLiteral("cursorarrow"), QString()},
        {QStringLiteral("arrow.up.doc"), QString()},
        {QStringLiteral("arrow.down.doc"), QString()},
        {QStringLiteral("network"), QStringLiteral("network-workgroup-symbolic")},
        {QStringLiteral("chart.bar.xaxis"), QString()},
        {QStringLiteral("magnifyingglass"), QStringLiteral("edit-find-symbolic")},
        {QStringLiteral("gearshape"), QStringLiteral("emblem-system-symbolic")},
        {QStringLiteral("keyboard"), QStringLiteral("input-keyboard-symbolic")},
        {QStringLiteral("cursorarrow.motionlines"), QStringLiteral("input-mouse-symbolic")},
        {QStringLiteral("lock"), QStringLiteral("system-lock-screen-symbolic")},
        {QStringLiteral("lock.shield"), QString()},
        {QStringLiteral("power"), QStringLiteral("system-shutdown-symbolic")},
    };
    return table;
}

QString bundled_path(const QString &symbol) { return QStringLiteral(":/mavrole/icons/") + symbol + ".svg"; }

QPalette::ColorGroup group_of(QIcon::Mode mode) {
    return mode == QIcon::Disabled ? QPalette::Disabled : QPalette::Active;
}

// Draws the theme's icon or the bundled drawing as a mask and fills it with the tint
// of the application palette at paint time.
class SymbolEngine : public QIconEngine {
public:
    SymbolEngine(QString symbol, Tint tint) : symbol_(std::move(symbol)), tint_(tint) {
        const QString name = theme_icon_name(symbol_);
        if (!name.isEmpty() && QIcon::hasThemeIcon(name)) theme_ = QIcon::fromTheme(name);
    }

    QIconEngine *clone() const override { return new SymbolEngine(*this); }
    QString key() const override { return QStringLiteral("mavrole-symbol"); }
    QString iconName() override { return symbol_; }
    QSize actualSize(const QSize &size, QIcon::Mode, QIcon::State) override { return size; }

    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State) override {
        QImage image(size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        const int side = std::min(size.width(), size.height());
        const QRect square((size.width() - side) / 2, (size.height() - side) / 2, side, side);
        if (!theme_.isNull()) {
            painter.drawPixmap(square, theme_.pixmap(QSize(side, side)));
        } else {
            QSvgRenderer renderer(bundled_path(symbol_));
            renderer.render(&painter, square);
        }
        QColor colour = tint_color(tint_, QApplication::palette(), group_of(mode));
        if (mode == QIcon::Disabled && (tint_ == Tint::red || tint_ == Tint::orange || tint_ == Tint::green))
            colour = mix(colour, QApplication::palette().color(QPalette::Window), 0.55);
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(image.rect(), colour);
        painter.end();
        return QPixmap::fromImage(image);
    }

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State state) override {
        const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        QPixmap picture = pixmap(rect.size() * ratio, mode, state);
        picture.setDevicePixelRatio(ratio);
        painter->drawPixmap(rect, picture);
    }

private:
    QString symbol_;
    Tint tint_;
    QIcon theme_;
};

}  // namespace

QString theme_icon_name(const QString &symbol) {
    auto found = theme_names().find(symbol);
    return found == theme_names().end() ? QString() : found->second;
}

bool has_symbol(const QString &symbol) { return QFile::exists(bundled_path(symbol)); }

QIcon symbol_icon(const QString &symbol, Tint tint) { return QIcon(new SymbolEngine(symbol, tint)); }

QIcon app_icon() {
    static const QIcon icon(QStringLiteral(":/mavrole/icons/mavrole.svg"));
    return icon;
}

int extent_for(const QFont &font) { return QFontMetrics(font).height(); }

SymbolView::SymbolView(const QString &symbol, Tint tint, int extent, int frame_width, QWidget *parent)
    : QWidget(parent),
      extent_(extent),
      frame_width_(frame_width) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setSymbol(symbol, tint);
}

void SymbolView::setSymbol(const QString &symbol, Tint tint) {
    if (symbol == symbol_ && tint == tint_ && !icon_.isNull()) return;
    symbol_ = symbol;
    tint_ = tint;
    icon_ = symbol_icon(symbol, tint);
    update();
}

QSize SymbolView::sizeHint() const { return QSize(std::max(frame_width_, extent_), extent_); }

void SymbolView::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    QRect square(0, 0, extent_, extent_);
    square.moveCenter(rect().center());
    icon_.paint(&painter, square, Qt::AlignCenter, isEnabled() ? QIcon::Normal : QIcon::Disabled);
}

}  // namespace views
