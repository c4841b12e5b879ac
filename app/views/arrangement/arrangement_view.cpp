#include "views/arrangement/arrangement_view.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QFocusEvent>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTextBoundaryFinder>
#include <QToolTip>

#include <cmath>
#include <unordered_map>

#include "views/style/fit.h"
#include "views/style/icons.h"
#include "views/style/palette.h"
#include "views/style/peer_text.h"
#include "views/style/text.h"

namespace views {

using arrangement::ArrangedDevice;
using arrangement::Dragging;
using arrangement::PlaceRequest;
using arrangement::Point;
using arrangement::Rect;
using arrangement::Side;

namespace {

// A chip's name is cut with "…" beyond this width, so that one long name leaves room in
// the tray for the others.
constexpr double chip_name_max = 160;
// How far an arrow key moves a placed tile, in canvas points: the shortest drag there is.
constexpr double nudge_step = arrangement::min_drag_distance;

QRectF qrect(const Rect &r) { return {r.x, r.y, r.width, r.height}; }
Point point(QPointF p) { return {p.x(), p.y()}; }

QColor with_alpha(QColor c, double alpha) {
    c.setAlphaF(c.alphaF() * alpha);
    return c;
}

QColor secondary(const QPalette &p) { return p.color(QPalette::PlaceholderText); }
QColor accent(const QPalette &p) { return p.color(QPalette::Highlight); }

// The fonts of the labels, from the widget's font.
struct Fonts {
    QFont title, detail, chip, symbol;
    explicit Fonts(const QFont &base) {
        title = text_font(TextStyle::subheadline, base);
        title.setWeight(QFont::DemiBold);
        detail = text_font(TextStyle::caption, base);
        chip = text_font(TextStyle::subheadline, base);
        chip.setWeight(QFont::Medium);
        symbol = text_font(TextStyle::subheadline, base);
    }
};

}  // namespace

// The focusable, nameable stand-in of one chip or placed tile. It paints nothing and lets
// the mouse through to the editor.
class ArrangementItem : public QWidget {
    Q_OBJECT
public:
    ArrangementItem(ArrangementView *view, std::string id) : QWidget(view), view_(view), id_(std::move(id)) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::TabFocus);
        setObjectName(QString::fromStdString(id_));
    }
    const std::string &id() const { return id_; }
    bool keyboard_focus() const { return keyboard_focus_; }

protected:
    void keyPressEvent(QKeyEvent *event) override {
        if (!view_->item_key(id_, event)) QWidget::keyPressEvent(event);
    }
    void focusInEvent(QFocusEvent *event) override {
        keyboard_focus_ = event->reason() != Qt::MouseFocusReason;
        view_->update();
    }
    void focusOutEvent(QFocusEvent *) override { view_->update(); }

private:
    ArrangementView *view_;
    std::string id_;
    bool keyboard_focus_ = false;
};

namespace {

QAccessibleInterface *item_accessible(const QString &key, QObject *object) {
    if (key == QLatin1String("views::ArrangementItem") && object && object->isWidgetType())
        return new QAccessibleWidget(static_cast<QWidget *>(object), QAccessible::ListItem);
    return nullptr;
}

// The second line of a placed device's label.
QString tile_detail(const ArrangedDevice &d, bool pointer_here) {
    if (pointer_here) return ArrangementView::tr("The pointer is here");
    switch (d.state) {
    case ArrangedDevice::State::connected: return ArrangementView::tr("Connected");
    case ArrangedDevice::State::online: return ArrangementView::tr("Not connected");
    case ArrangedDevice::State::offline: break;
    }
    return ArrangementView::tr("Offline");
}

// The detail in two lines, split where a line may break (between words, between Japanese
// characters) so that the wider line, the first with `indent` before it, is as narrow as
// it can be; none when the text has no such place.
std::optional<QStringList> in_two_lines(const QString &text, const QFontMetricsF &m, double indent) {
    std::optional<QStringList> best;
    double narrowest = 0;
    QTextBoundaryFinder breaks(QTextBoundaryFinder::Line, text);
    for (qsizetype at = breaks.toNextBoundary(); at > 0 && at < text.size(); at = breaks.toNextBoundary()) {
        QStringList two{text.left(at).trimmed(), text.mid(at).trimmed()};
        if (two[0].isEmpty() || two[1].isEmpty()) continue;
        const double width = std::max(indent + m.horizontalAdvance(two[0]), m.horizontalAdvance(two[1]));
        if (!best || width < narrowest) {
            best = std::move(two);
            narrowest = width;
        }
    }
    return best;
}

// A tile's label in a frame of `size` with 4 points around it: the title on one line, the
// detail under it on one line, else on two (a tile of a common screen is too narrow for
// "The pointer is here" on one); none when neither fits.
std::optional<QStringList> label_lines(const Fonts &fonts, QSizeF size, const QString &title,
                                       const QString &detail, bool cursor) {
    const QFontMetricsF tm(fonts.title), dm(fonts.detail);
    const double cursor_width = cursor ? dm.height() + dm.horizontalAdvance(QLatin1Char(' ')) : 0;
    const double room = size.width() - 8;
    if (tm.horizontalAdvance(title) > room) return std::nullopt;
    std::optional<QStringList> lines = QStringList{detail};
    if (cursor_width + dm.horizontalAdvance(detail) > room) lines = in_two_lines(detail, dm, cursor_width);
    if (!lines) return std::nullopt;
    for (qsizetype i = 0; i < lines->size(); ++i)
        if ((i == 0 ? cursor_width : 0) + dm.horizontalAdvance((*lines)[i]) > room) return std::nullopt;
    if (tm.height() + 1 + double(lines->size()) * dm.height() + 8 > size.height()) return std::nullopt;
    return lines;
}

}  // namespace

// Drawing, with what it can keep between paints: the symbols as pictures, the measured
// texts of the labels.
struct ArrangementView::Painter {
    std::unordered_map<QString, QPixmap> symbols;

    void forget() { symbols.clear(); }

    // The symbol in one colour, `extent` points high, at the device's pixel ratio.
    const QPixmap &symbol(const QString &name, const QColor &colour, double extent, double ratio) {
        const int pixels = std::max(1, int(std::lround(extent * ratio)));
        const QString key = name + QLatin1Char('/') + colour.name(QColor::HexArgb) + QLatin1Char('/') +
                            QString::number(pixels);
        auto found = symbols.find(key);
        if (found != symbols.end()) return found->second;
        // Painted into an image of exactly that many pixels: the icon's own pixmap() would
        // multiply the size by the screen's ratio once more.
        QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        {
            QPainter p(&image);
            symbol_icon(name).paint(&p, QRect(0, 0, pixels, pixels));
            p.setCompositionMode(QPainter::CompositionMode_SourceIn);
            p.fillRect(image.rect(), colour);
        }
        QPixmap picture = QPixmap::fromImage(image);
        picture.setDevicePixelRatio(ratio);
        return symbols.emplace(key, std::move(picture)).first->second;
    }

    void draw_symbol(QPainter &p, const QString &name, const QColor &colour, QPointF top_left,
                     double extent) {
        const double ratio = p.device()->devicePixelRatioF();
        p.drawPixmap(top_left, symbol(name, colour, extent, ratio));
    }

    // The label of a tile centred in `frame` as tile_label_lines() lays it out, else the
    // platform symbol alone. `cursor`: the detail starts with the pointer.
    void label(QPainter &p, const Fonts &fonts, const QRectF &frame, const QString &title,
               const QString &detail, const QString &symbol_name, const QColor &colour, bool cursor) {
        const std::optional<QStringList> lines = label_lines(fonts, frame.size(), title, detail, cursor);
        if (!lines) {
            const double extent = QFontMetricsF(fonts.symbol).height();
            p.save();
            p.setClipRect(frame);
            draw_symbol(p, symbol_name, colour, frame.center() - QPointF(extent / 2, extent / 2), extent);
            p.restore();
            return;
        }
        const QFontMetricsF tm(fonts.title), dm(fonts.detail);
        const double cursor_width = cursor ? dm.height() + dm.horizontalAdvance(QLatin1Char(' ')) : 0;
        const double height = tm.height() + 1 + double(lines->size()) * dm.height() + 8;
        const double top = frame.center().y() - height / 2 + 4;
        p.setPen(colour);
        p.setFont(fonts.title);
        p.drawText(QPointF(frame.center().x() - tm.horizontalAdvance(title) / 2, top + tm.ascent()), title);
        p.setFont(fonts.detail);
        const QColor dim = with_alpha(colour, 0.75);
        p.setPen(dim);
        double line_top = top + tm.height() + 1;
        for (qsizetype i = 0; i < lines->size(); ++i) {
            // Each line centred; the pointer goes before the first.
            const double indent = i == 0 ? cursor_width : 0;
            double x = frame.center().x() - (indent + dm.horizontalAdvance((*lines)[i])) / 2;
            if (indent > 0) {
                draw_symbol(p, QStringLiteral("cursorarrow"), dim, QPointF(x, line_top), dm.height());
                x += indent;
            }
            p.drawText(QPointF(x, line_top + dm.ascent()), (*lines)[i]);
            line_top += dm.height();
        }
    }

    // One device drawn to scale: each display a rounded rectangle, the label over all.
    void tile(QPainter &p, const Fonts &fonts, const QPalette &pal, const arrangement::Tile &t,
              const ArrangedDevice &device, bool pointer_here, const QString &detail) {
        const QColor fill = pointer_here ? accent(pal) : pal.color(QPalette::Base);
        QPen pen;
        switch (device.state) {
        case ArrangedDevice::State::connected: pen = QPen(accent(pal), 2); break;
        case ArrangedDevice::State::online: pen = QPen(with_alpha(secondary(pal), 0.6), 1); break;
        case ArrangedDevice::State::offline:
            pen = QPen(secondary(pal), 1);
            pen.setDashPattern({4, 3});
            break;
        }
        for (const Rect &d : t.displays) {
            const QRectF r = qrect(d);
            p.setPen(Qt::NoPen);
            p.setBrush(fill);
            p.drawRoundedRect(r, 4, 4);
            const double half = pen.widthF() / 2;
            p.setPen(pen);
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(r.adjusted(half, half, -half, -half), 4 - half, 4 - half);
        }
        const QColor colour = pointer_here ? pal.color(QPalette::HighlightedText)
                              : device.state == ArrangedDevice::State::offline
                                  ? secondary(pal)
                                  : pal.color(QPalette::WindowText);
        label(p, fonts, qrect(t.frame), peer_text(device.name), detail, QString::fromLatin1(device.symbol()),
              colour, pointer_here);
    }
};

std::optional<QStringList> tile_label_lines(const QFont &font, QSizeF size, const QString &title,
                                            const QString &detail, bool cursor) {
    return label_lines(Fonts(font), size, title, detail, cursor);
}

ArrangementView::ArrangementView(ArrangementActions actions, QWidget *parent)
    : QWidget(parent),
      actions_(std::move(actions)),
      painter_(std::make_unique<Painter>()) {
    static const bool factory = (QAccessible::installFactory(item_accessible), true);
    (void)factory;
    setObjectName(QStringLiteral("arrangement"));
    setAccessibleName(tr("Screen Arrangement"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Taller with a larger font, so that the tiles keep room for their labels.
    setFixedHeight(zoomed(int(arrangement::editor_height)));
    setMouseTracking(true);
    setFocusPolicy(Qt::ClickFocus);
    relayout();
}

ArrangementView::~ArrangementView() = default;

QSize ArrangementView::sizeHint() const { return {440, zoomed(int(arrangement::editor_height))}; }
QSize ArrangementView::minimumSizeHint() const { return {240, zoomed(int(arrangement::editor_height))}; }

void ArrangementView::setState(const ArrangementState &state) {
    if (state == state_) return;
    state_ = state;
    relayout();
    update();
}

void ArrangementView::relayout() {
    forget_still();
    layout_ = arrangement::EditorLayout::of(width(), height(), state_.local, state_.devices);
    measure();
    sync_items();
    place_items();
}

// The chips' widths for the current font and names.
void ArrangementView::measure() {
    const Fonts fonts(font());
    const QFontMetricsF m(fonts.chip);
    const double extent = m.height();
    chips_.clear();
    std::vector<double> widths;
    for (const ArrangedDevice *d : layout_.unplaced()) {
        Chip chip;
        chip.id = d->id;
        chip.name = m.elidedText(peer_text(d->name), Qt::ElideRight, chip_name_max);
        // Symbol, a space, the name; 10 points on either side.
        chip.width =
            std::ceil(extent + m.horizontalAdvance(QLatin1Char(' ')) + m.horizontalAdvance(chip.name) + 20);
        widths.push_back(chip.width);
        chips_.push_back(std::move(chip));
    }
    chip_height_ = std::ceil(m.height() + 8);
    row_ = layout_.tray_row(widths, chip_height_);
}

void ArrangementView::sync_items() {
    std::map<std::string, ArrangementItem *> kept;
    std::vector<ArrangementItem *> order;
    auto take = [&](const ArrangedDevice &d) {
        if (kept.count(d.id)) return;
        ArrangementItem *item;
        if (auto found = items_.find(d.id); found != items_.end()) {
            item = found->second;
            items_.erase(found);
        } else {
            item = new ArrangementItem(this, d.id);
            item->show();
        }
        const QString name = without_isolation(peer_text(d.name));
        item->setAccessibleName(name);
        const bool here = d.offset && state_.pointer_on == d.id;
        const QString detail = d.offset ? tile_detail(d, here) : tr("Drag it next to a screen");
        const QString hint = d.offset ? tr("Arrow keys move it, Ctrl+arrow puts it beside this computer's "
                                           "screens, Delete unplaces it")
                                      : tr("Press an arrow key to put it beside this computer's screens");
        item->setAccessibleDescription(tr("%1; %2").arg(detail, hint));
        kept[d.id] = item;
        order.push_back(item);
    };
    // Tiles first, then the tray's chips, each in the order of the devices.
    for (const ArrangedDevice &d : layout_.devices)
        if (d.offset) take(d);
    for (const ArrangedDevice *d : layout_.unplaced()) take(*d);
    for (auto &[id, item] : items_) delete item;
    items_ = std::move(kept);
    for (std::size_t i = 1; i < order.size(); ++i) setTabOrder(order[i - 1], order[i]);
}

void ArrangementView::place_items() {
    for (auto &[id, item] : items_) {
        std::optional<QRectF> r = tileRect(id);
        if (!r) r = chipRect(id);
        if (r) item->setGeometry(r->toAlignedRect());
    }
}

std::optional<QRectF> ArrangementView::chipRect(const std::string &id) const {
    for (std::size_t i = 0; i < chips_.size() && i < row_.chips.size(); ++i)
        if (chips_[i].id == id) return qrect(row_.chips[i]);
    return std::nullopt;
}

std::optional<QRectF> ArrangementView::tileRect(const std::string &id) const {
    const ArrangedDevice *d = layout_.device(id);
    if (d == nullptr || !d->offset) return std::nullopt;
    return qrect(layout_.placed_tile(*d, dragging_).frame);
}

QWidget *ArrangementView::item(const std::string &id) const {
    auto found = items_.find(id);
    return found == items_.end() ? nullptr : found->second;
}

// Everything still during a drag, kept as a picture while the drag lasts: the background,
// the tray (lit or not), this computer's displays and the placed tiles that do not move.
void ArrangementView::paint_still(QPainter &p, bool over_tray) {
    p.setRenderHint(QPainter::Antialiasing);
    const QPalette &pal = palette();
    const bool dark = is_dark(pal);
    const Fonts fonts(font());
    Painter &draw = *painter_;
    const QRectF whole(rect());

    // The background, then the tray: its bottom corners close the editor's rounded outline.
    QPainterPath outline;
    outline.addRoundedRect(whole, 10, 10);
    p.fillPath(outline, dark ? QColor::fromRgbF(0, 0, 0, 0.25) : with_alpha(secondary(pal), 0.1));
    const QRectF strip = qrect(layout_.strip);
    {
        QPainterPath tray;
        tray.addRect(strip);
        QColor fill = over_tray ? with_alpha(accent(pal), 0.2) : QColor::fromRgbF(0, 0, 0, dark ? 0.2 : 0.04);
        p.fillPath(tray.intersected(outline), fill);
        p.fillRect(QRectF(strip.x(), strip.y(), strip.width(), 1), with_alpha(secondary(pal), 0.25));
    }
    p.save();
    p.setClipRect(strip);
    const QFontMetricsF chip_metrics(fonts.chip);
    for (std::size_t i = 0; i < chips_.size() && i < row_.chips.size(); ++i) {
        const Chip &chip = chips_[i];
        const QRectF r = qrect(row_.chips[i]);
        p.setOpacity(dragging_ && dragging_->id == chip.id ? 0.3 : 1.0);
        p.setPen(Qt::NoPen);
        p.setBrush(pal.color(QPalette::Base));
        p.drawRoundedRect(r, 6, 6);
        p.setPen(QPen(with_alpha(secondary(pal), 0.4), 1));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), 5.5, 5.5);
        const double extent = chip_metrics.height();
        const ArrangedDevice *d = layout_.device(chip.id);
        const QColor text = pal.color(QPalette::WindowText);
        draw.draw_symbol(p, QString::fromLatin1(d ? d->symbol() : "desktopcomputer"), text,
                         QPointF(r.x() + 10, r.y() + 4), extent);
        p.setPen(text);
        p.setFont(fonts.chip);
        p.drawText(QPointF(r.x() + 10 + extent + chip_metrics.horizontalAdvance(QLatin1Char(' ')),
                           r.y() + 4 + chip_metrics.ascent()),
                   chip.name);
    }
    p.setOpacity(1.0);
    const arrangement::TrayHint hint = layout_.tray_hint(dragging_);
    if (hint != arrangement::TrayHint::none) {
        const QString text = hint == arrangement::TrayHint::release_to_unplace ? tr("Release to unplace")
                                                                               : tr("Drag here to unplace");
        const QFont font = text_font(TextStyle::subheadline, this->font());
        const QFontMetricsF m(font);
        const double x = row_.hint_x;
        p.setFont(font);
        p.setPen(secondary(pal));
        p.drawText(
            QPointF(x, strip.center().y() - m.height() / 2 + m.ascent()),
            m.elidedText(text, Qt::ElideRight, std::max(0.0, strip.right() - x - arrangement::tray_padding)));
    }
    p.restore();

    // This computer's displays; only the main one carries its name.
    const QColor local_fill = pal.color(dark ? QPalette::Button : QPalette::Base);
    const QPen local_border(with_alpha(secondary(pal), 0.35), 1);
    const auto local_tiles = layout_.local_tiles();
    for (std::size_t i = 0; i < local_tiles.size(); ++i) {
        const QRectF r = qrect(local_tiles[i]);
        p.setPen(Qt::NoPen);
        p.setBrush(local_fill);
        p.drawRoundedRect(r, 4, 4);
        p.setPen(local_border);
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), 3.5, 3.5);
        if (arrangement::EditorLayout::is_main(layout_.local[i]))
            draw.label(p, fonts, r, peer_text(state_.device_name), tr("This computer"),
                       QStringLiteral("desktopcomputer"), pal.color(QPalette::WindowText), false);
    }

    // The placed devices but the dragged one.
    for (const ArrangedDevice &d : layout_.devices) {
        if (!d.offset || (dragging_ && dragging_->id == d.id)) continue;
        const bool here = state_.pointer_on == d.id;
        draw.tile(p, fonts, pal, layout_.placed_tile(d, std::nullopt), d, here, tile_detail(d, here));
    }
}

void ArrangementView::forget_still() {
    still_ = QPixmap();
    still_over_tray_ = QPixmap();
}

void ArrangementView::paintEvent(QPaintEvent *) {
    const bool over_tray = layout_.over_tray(dragging_);
    const qreal ratio = devicePixelRatioF();
    QPixmap &still = over_tray ? still_over_tray_ : still_;
    if (still.isNull() || still.size() != size() * ratio) {
        still = QPixmap(size() * ratio);
        still.setDevicePixelRatio(ratio);
        still.fill(Qt::transparent);
        QPainter layer(&still);
        paint_still(layer, over_tray);
    }
    QPainter p(this);
    p.drawPixmap(0, 0, still);
    p.setRenderHint(QPainter::Antialiasing);
    const QPalette &pal = palette();
    const Fonts fonts(font());
    Painter &draw = *painter_;

    // The dragged tile, following the pointer.
    if (const ArrangedDevice *d = dragging_ ? layout_.device(dragging_->id) : nullptr; d && d->offset) {
        const bool here = state_.pointer_on == d->id;
        draw.tile(p, fonts, pal, layout_.placed_tile(*d, dragging_), *d, here, tile_detail(*d, here));
    }

    // A dragged chip's device, under the pointer.
    if (const auto floating = layout_.floating_tile(dragging_)) {
        const ArrangedDevice &d = *layout_.device(dragging_->id);
        p.setOpacity(layout_.in_canvas(dragging_->location) ? 0.9 : 0.5);
        draw.tile(p, fonts, pal, *floating, d, false, tile_detail(d, false));
        p.setOpacity(1.0);
    }

    // The keyboard's place.
    if (auto *focused = qobject_cast<ArrangementItem *>(QApplication::focusWidget());
        focused && focused->parentWidget() == this && focused->keyboard_focus() && !dragging_) {
        std::optional<QRectF> r = tileRect(focused->id());
        if (!r) r = chipRect(focused->id());
        if (r) draw_focus_ring(p, r->adjusted(-3, -3, 3, 3), 7, focus_color(pal));
    }
}

void ArrangementView::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    relayout();
}

void ArrangementView::changeEvent(QEvent *event) {
    QWidget::changeEvent(event);
    switch (event->type()) {
    case QEvent::LanguageChange:
        forget_still();
        setAccessibleName(tr("Screen Arrangement"));
        sync_items();
        update();
        break;
    case QEvent::PaletteChange:
        painter_->forget();
        forget_still();
        update();
        break;
    case QEvent::FontChange:
        painter_->forget();
        relayout();
        update();
        break;
    default: break;
    }
}

bool ArrangementView::event(QEvent *event) {
    if (event->type() == QEvent::ToolTip) {
        auto *help = static_cast<QHelpEvent *>(event);
        const Point at = point(help->pos());
        QString tip;
        if (auto id = layout_.tile_at(at)) {
            tip = plain_tooltip(peer_text(layout_.device(*id)->name));
        } else if (layout_.chip_at(at, row_)) {
            tip = tr("Drag it next to a screen");
        } else {
            const auto tiles = layout_.local_tiles();
            for (std::size_t i = 0; i < tiles.size(); ++i)
                if (arrangement::EditorLayout::is_main(layout_.local[i]) && tiles[i].contains(at))
                    tip = plain_tooltip(peer_text(state_.device_name));
        }
        if (tip.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(help->globalPos(), tip, this);
        return true;
    }
    return QWidget::event(event);
}

void ArrangementView::mousePressEvent(QMouseEvent *event) {
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    const Point at = point(event->position());
    std::optional<std::string> id = layout_.tile_at(at);
    if (!id) id = layout_.chip_at(at, row_);
    if (!id) return QWidget::mousePressEvent(event);
    press_ = arrangement::Press{*id, at};
    if (QWidget *w = item(*id)) w->setFocus(Qt::MouseFocusReason);
}

void ArrangementView::mouseMoveEvent(QMouseEvent *event) {
    const Point at = point(event->position());
    if (!press_) return set_hover_cursor(event->position());
    const std::optional<Dragging> d = press_->move(at);
    if (!d || d == dragging_) return;
    if (!dragging_) {
        setCursor(Qt::ClosedHandCursor);
        forget_still();  // the dragged device leaves the still picture
    }
    dragging_ = d;
    update();
}

void ArrangementView::mouseReleaseEvent(QMouseEvent *event) {
    if (event->button() != Qt::LeftButton || !press_) return QWidget::mouseReleaseEvent(event);
    const std::optional<Dragging> d = press_->release(point(event->position()));
    press_.reset();
    dragging_.reset();
    forget_still();
    set_hover_cursor(event->position());
    update();
    if (d) finish(layout_.drop(*d));
}

void ArrangementView::cancel_drag() {
    press_.reset();
    dragging_.reset();
    forget_still();
    unsetCursor();
    update();
}

void ArrangementView::set_hover_cursor(QPointF at) {
    const Point p = point(at);
    if (layout_.tile_at(p) || layout_.chip_at(p, row_))
        setCursor(Qt::OpenHandCursor);
    else
        unsetCursor();
}

void ArrangementView::finish(const std::optional<PlaceRequest> &request) {
    if (request && actions_.place) actions_.place(request->id, request->offset);
}

void ArrangementView::keyPressEvent(QKeyEvent *event) {
    if (event->key() == Qt::Key_Escape && press_) return cancel_drag();
    QWidget::keyPressEvent(event);
}

bool ArrangementView::item_key(const std::string &id, QKeyEvent *event) {
    if (event->key() == Qt::Key_Escape && press_) {
        cancel_drag();
        return true;
    }
    if (press_) return false;
    const ArrangedDevice *d = layout_.device(id);
    if (d == nullptr) return false;
    std::optional<Side> side;
    Point step;
    switch (event->key()) {
    case Qt::Key_Left:
        side = Side::left;
        step = {-nudge_step, 0};
        break;
    case Qt::Key_Right:
        side = Side::right;
        step = {nudge_step, 0};
        break;
    case Qt::Key_Up:
        side = Side::top;
        step = {0, -nudge_step};
        break;
    case Qt::Key_Down:
        side = Side::bottom;
        step = {0, nudge_step};
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        if (d->offset) return false;
        side = Side::right;
        break;
    case Qt::Key_Delete:
    case Qt::Key_Backspace:
        if (!d->offset) return false;
        finish(PlaceRequest{id, std::nullopt});
        return true;
    default: return false;
    }
    if (!d->offset || event->modifiers() & Qt::ControlModifier)
        finish(layout_.beside(id, *side));
    else
        finish(layout_.nudge(id, step));
    return true;
}

}  // namespace views

#include "arrangement_view.moc"
