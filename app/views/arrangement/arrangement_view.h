// The screen-arrangement editor: this computer's displays and every placed peer's drawn to
// scale on a canvas, a tray of chips for the devices not placed yet along its bottom.
// Dragging a chip onto the canvas places its device, dragging a tile moves it, dropping a
// tile outside the canvas (on the tray, say) unplaces it. The editor owns no placement:
// each drop goes out through `place`, and the arrangement comes back as the next state.
//
// Keyboard: Tab reaches every chip and placed tile. On a chip, an arrow key (or Enter)
// places the device beside this computer's displays on that side (Enter: the right). On a
// tile, an arrow key moves it as a drag of 10 points would, Ctrl with an arrow puts it
// beside that side, Delete or Backspace unplaces it. Escape cancels a mouse drag.
//
// Each chip and placed tile is also a small child widget without paint of its own that
// carries the focus, the accessible name (the device's name) and its place on screen, so
// assistive technology finds and can point at it.
#pragma once

#include <QPixmap>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "arrangement/editor.h"

namespace views {

struct ArrangementState {
    QString device_name;                               // this computer's name
    std::vector<arrangement::Display> local;           // this computer's displays
    std::vector<arrangement::ArrangedDevice> devices;  // placed or not, in the order drawn
    std::optional<std::string> pointer_on;             // the peer this computer drives
    friend bool operator==(const ArrangementState &, const ArrangementState &) = default;
};

struct ArrangementActions {
    // A drop: the device's new offset, or none to unplace it.
    std::function<void(const std::string &, std::optional<arrangement::Offset>)> place;
};

// The lines of a placed tile's label under its title, for a frame of `size` in the
// editor's font `font`: the detail on one line, or on two where one is too narrow; none
// when only the platform symbol fits. `cursor`: the detail starts with the pointer.
std::optional<QStringList> tile_label_lines(const QFont &font, QSizeF size, const QString &title,
                                            const QString &detail, bool cursor);

class ArrangementItem;

class ArrangementView : public QWidget {
    Q_OBJECT
public:
    explicit ArrangementView(ArrangementActions actions, QWidget *parent = nullptr);
    ~ArrangementView() override;

    void setState(const ArrangementState &state);
    const ArrangementState &state() const { return state_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // For the bindings, the tests and the benchmark.
    const arrangement::EditorLayout &layout() const { return layout_; }
    const std::optional<arrangement::Dragging> &dragging() const { return dragging_; }
    // Where a device's chip or placed tile is drawn now, in the editor's coordinates.
    std::optional<QRectF> chipRect(const std::string &id) const;
    std::optional<QRectF> tileRect(const std::string &id) const;
    // The child that stands for a device's chip or tile (focus, accessible name).
    QWidget *item(const std::string &id) const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;
    bool event(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    friend class ArrangementItem;
    struct Painter;
    struct Chip {
        std::string id;
        QString name;  // shown (elided to the chip's longest width)
        double width = 0;
    };

    void paint_still(QPainter &p, bool over_tray);
    void forget_still();
    void relayout();
    void measure();
    void sync_items();
    void place_items();
    void finish(const std::optional<arrangement::PlaceRequest> &request);
    void cancel_drag();
    bool item_key(const std::string &id, QKeyEvent *event);
    void set_hover_cursor(QPointF at);

    ArrangementActions actions_;
    ArrangementState state_;
    arrangement::EditorLayout layout_;
    arrangement::TrayRow row_;
    std::vector<Chip> chips_;
    double chip_height_ = 0;
    std::optional<arrangement::Press> press_;
    std::optional<arrangement::Dragging> dragging_;
    std::map<std::string, ArrangementItem *> items_;
    std::unique_ptr<Painter> painter_;
    // The still picture with the tray dark and lit; empty until the next paint needs it.
    QPixmap still_, still_over_tray_;
};

}  // namespace views
