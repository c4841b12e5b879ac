// The welcome sheet: what the program needs before sharing works (input access, which
// an X11 session grants) and the choice whether to share anonymous diagnostics. While
// access is missing it asks for a fresh reading once a second. When it goes away (its
// button, Escape, closing it, or the program ending) it reports the diagnostics choice
// once. A window-modal dialog over the main window; Return is its button.
#pragma once

#include <QDialog>
#include <QString>
#include <QTimer>

#include <functional>

class QCheckBox;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace views {

class SymbolView;

struct PermissionGuideState {
    bool trusted = false;           // input access is granted
    bool diagnostics_sent = false;  // this build has an address that reports go to
    // While access is missing because the X server lacks an extension it needs: that
    // extension's name ("XTEST"); empty for any other cause (no X11 session).
    QString missing_extension = {};
    friend bool operator==(const PermissionGuideState &, const PermissionGuideState &) = default;
};

struct PermissionGuideActions {
    std::function<void()> refresh;             // read the access again (every second while missing)
    std::function<void(bool share)> finished;  // the guide went away with this diagnostics choice
};

class PermissionGuide : public QDialog {
    Q_OBJECT
public:
    static constexpr int poll_interval_ms = 1000;

    // `share_diagnostics`: the toggle's first value (true only when the user chose so).
    PermissionGuide(const PermissionGuideState &state, bool share_diagnostics, PermissionGuideActions actions,
                    QWidget *parent = nullptr);
    ~PermissionGuide() override;
    void setState(const PermissionGuideState &state);

    QCheckBox *diagnosticsToggle() const { return share_; }
    QPushButton *doneButton() const { return done_; }
    SymbolView *accessIcon() const { return access_icon_; }
    bool polling() const { return poll_.isActive(); }

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void finish();
    void retranslate();
    void show_access();

    PermissionGuideActions actions_;
    PermissionGuideState state_;
    bool finished_ = false;
    QTimer poll_;
    SymbolView *access_icon_;
    QLabel *title_;
    QLabel *subtitle_;
    QLabel *access_hint_;
    QLabel *step_texts_[4];  // title and detail of the access step, then of the diagnostics step
    QCheckBox *share_;
    QPushButton *done_;
};

}  // namespace views
