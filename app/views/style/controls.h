// Controls the windows share: a switch, the four button styles, a small spinner.
#pragma once

#include <QAbstractButton>
#include <QCheckBox>
#include <QTimer>

#include <functional>

namespace views {

// An on/off switch. It is a QCheckBox (keyboard: Space toggles; assistive technology
// sees a check box) drawn as a track with a knob. Its text is its accessible name; the
// text is drawn beside the switch unless `label_hidden`.
class Switch : public QCheckBox {
    Q_OBJECT
public:
    explicit Switch(const QString &text, bool label_hidden = true, QWidget *parent = nullptr);
    // Shows the value in force, given from outside, without announcing a change.
    void showValue(bool on);
    bool shownValue() const { return shown_; }
    // Hands the value the user asks for to `wanted` on every toggle (a click, Space and the
    // accessibility "Toggle" all end in `toggled`; only a click also emits `clicked`). The
    // switch keeps showing the value in force until showValue gives a new one, so a refused
    // change springs back.
    void setWanted(std::function<void(bool)> wanted);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    bool hitButton(const QPoint &pos) const override;

private:
    QRect track() const;
    bool label_hidden_;
    bool shown_ = false;
};

enum class ButtonStyle {
    automatic,          // the platform's default push button
    bordered,           // the same framed push button, named where a view asks for it
    borderedProminent,  // filled with the accent colour, white text: the window's main action
    borderless,         // no frame; text (or icon) in the accent colour, or in a tint given
};

// Gives a button one of the styles; the colours follow later palette changes.
void set_button_style(QAbstractButton *button, ButtonStyle style);

// Sizes a dialog `width` wide, grown with the font (zoomed) and to its content's minimum
// width, and as high as its content needs at that width (wrapped texts included), both cut
// to the room on its screen; nothing is fixed, and a dialog made with scrolling_column
// scrolls what does not fit. Call again whenever the content changes.
void fit_to_width(QWidget *window, int width);

// A small indeterminate progress indicator (a turning ring of dots).
class Spinner : public QWidget {
    Q_OBJECT
public:
    explicit Spinner(int extent = 16, QWidget *parent = nullptr);
    QSize sizeHint() const override { return QSize(extent_, extent_); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    int extent_;
    int step_ = 0;
    QTimer timer_;
};

}  // namespace views
