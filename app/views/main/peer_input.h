// The per-device pointer and scrolling form and the popover it is shown in, under the
// device row's "more" button.
#pragma once

#include <QWidget>

#include <functional>

#include "model/settings.h"

class QLabel;
class QPushButton;
class QSlider;

namespace views {

class Switch;

// Pointer speed (0.25–4), scroll speed (0.25–5), both in steps of 0.25, and the scroll
// direction. Every slider step and every flip calls set_input at once with the whole
// value; "Restore Defaults" calls it with the default.
class PeerInputView : public QWidget {
    Q_OBJECT
public:
    PeerInputView(const QString &peer_name, const model::PeerInput &input,
                  std::function<void(const model::PeerInput &)> set_input, QWidget *parent = nullptr);
    void setState(const QString &peer_name, const model::PeerInput &input);
    const model::PeerInput &input() const { return input_; }

    // "1.00× · 1.00×": pointer speed, then scroll speed.
    static QString values_text(const model::PeerInput &input);

    QSlider *pointerSlider() const { return pointer_; }
    QSlider *scrollSlider() const { return scroll_; }
    Switch *invertSwitch() const { return invert_; }
    QPushButton *restoreButton() const { return restore_; }

protected:
    void changeEvent(QEvent *event) override;

private:
    void retranslate();
    void write(model::PeerInput next);
    void show_values();

    std::function<void(const model::PeerInput &)> set_input_;
    model::PeerInput input_;
    QString peer_name_;
    QLabel *header_;
    QLabel *pointer_title_;
    QLabel *scroll_title_;
    QLabel *invert_title_;
    QSlider *pointer_;
    QSlider *scroll_;
    Switch *invert_;
    QLabel *values_;
    QPushButton *restore_;
};

// A popup under an anchor widget; a click outside or Escape closes it.
class PeerInputPopover : public QWidget {
    Q_OBJECT
public:
    PeerInputPopover(const QString &peer_name, const model::PeerInput &input,
                     std::function<void(const model::PeerInput &)> set_input, QWidget *anchor);
    PeerInputView *view() const { return view_; }
    // Places the popover under the anchor (centred on it, kept on its screen) and shows it.
    void popup();

signals:
    void closed();

protected:
    void paintEvent(QPaintEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    QWidget *anchor_;
    PeerInputView *view_;
};

}  // namespace views
