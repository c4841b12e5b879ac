// The main window: one scrolling column with the notices, the sharing card, the screen
// arrangement (heading with "Add Device" and the editor's slot), the running transfers, the
// device list (or the discovery placeholder) and a footer; "Settings…" and "Quit Mavrole"
// (also Ctrl+Q) in the tool bar, so that the program can be ended where no tray shows its menu.
//
// Like every view it takes a plain state value and a record of closures; a binding turns
// the model into the state and the closures into model commands.
#pragma once

#include <QMainWindow>

#include <functional>
#include <map>

#include "views/main/device_row.h"
#include "views/main/notices.h"
#include "views/main/transfers.h"

class QAction;
class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace views {

class Switch;

struct MainState {
    NoticesState notices;
    bool sharing = true;                   // the master switch of input sharing
    QString sharing_detail;                // the line under the sharing title (finished text)
    std::vector<TransferEntry> transfers;  // in the model's order; none: no section at all
    std::vector<DeviceRowState> devices;   // in the model's order; none: the placeholder
    // No network but loopback: nobody can find this computer. The placeholder, or a note
    // above the known devices, says so.
    bool only_loopback = false;
    bool isolated = false;  // started by scripts/run in a namespace of its own
    // The connection service is starting or runs: this computer looks for devices and can be
    // found. While it is not (its start failed: the port is taken, …) the placeholder, or a
    // note above the known devices, says that nothing is looked for.
    bool searching = true;
    friend bool operator==(const MainState &, const MainState &) = default;
};

struct MainActions {
    NoticesActions notices;
    std::function<void(bool)> set_sharing;
    std::function<void()> add_device;     // "Add Device"
    std::function<void()> open_settings;  // "Settings…" in the tool bar
    std::function<void()> quit;           // "Quit Mavrole" in the tool bar, Ctrl+Q
    std::function<void()> appeared;       // the window was shown
    std::function<void()> activated;      // the window became the active window
    std::function<void(const bridge::FileTransfer &)> cancel_transfer;
    std::function<void(const bridge::Peer &)> connect;
    std::function<void(const std::string &)> disconnect;                           // peer id
    std::function<void(const std::string &)> unpair;                               // peer id
    std::function<void(const std::string &, const model::PeerInput &)> set_input;  // peer id, value
};

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    // Content width 480 to 680, height at least 420; first content size 540 × 640.
    static constexpr QSize first_size{540, 640};
    static constexpr int min_width = 480, max_width = 680, min_height = 420;

    explicit MainWindow(MainActions actions, QWidget *parent = nullptr);
    void setState(const MainState &state);
    const MainState &state() const { return state_; }

    // The slot of the screen-arrangement editor: the window takes `editor` over and shows
    // it under the arrangement heading in place of the empty placeholder box.
    void setArrangementEditor(QWidget *editor);
    QWidget *arrangementEditor() const { return arrangement_; }

    // Parts, for the bindings and tests.
    Notices *notices() const { return notices_; }
    Switch *sharingSwitch() const { return switch_; }
    TransfersView *transfers() const { return transfers_; }
    QList<DeviceRow *> deviceRows() const;
    QWidget *discoveryPlaceholder() const { return placeholder_; }
    // Above the known devices while no other device can reach this computer: why they are
    // offline.
    QWidget *isolationNote() const { return isolation_; }
    QAction *quitAction() const { return quit_; }

protected:
    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    QWidget *sharing_card();
    QLayout *arrangement_heading();
    QWidget *discovery_placeholder();
    QWidget *isolation_note();
    // Why nobody finds this computer, or how to be found.
    QString discovery_detail() const;
    // Sets every text from the catalog in force (again when the catalog changes).
    void retranslate();
    void set_devices(const std::vector<DeviceRowState> &devices);
    void show_discovery_detail();

    MainActions actions_;
    MainState state_;
    bool shown_state_ = false;
    QScrollArea *scroll_;
    QVBoxLayout *column_;
    Notices *notices_;
    QAction *settings_;
    QAction *quit_;
    QLabel *arrangement_title_;
    QLabel *arrangement_hint_;
    QPushButton *add_device_;
    QLabel *discovery_title_;
    QLabel *discovery_detail_;
    QLabel *footer_;
    QLabel *sharing_title_;
    QLabel *sharing_detail_;
    Switch *switch_;
    QWidget *arrangement_;
    TransfersView *transfers_;
    QWidget *device_list_;
    QVBoxLayout *devices_;
    std::map<std::string, DeviceRow *> rows_;
    QWidget *placeholder_;
    QWidget *spinner_;
    QWidget *isolation_;
    QLabel *isolation_title_;
    QLabel *isolation_detail_;
};

}  // namespace views
