// The main window bound to the model: model signals become the window's state (one
// rebuild per turn of the event loop, however many signals arrived), the window's
// closures become model commands, and the two sheets (add device, permission guide)
// are opened and fed here.
#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <functional>
#include <memory>
#include <vector>

#include "model/app_model.h"
#include "views/add_device/add_device_sheet.h"
#include "views/arrangement/arrangement_view.h"
#include "views/main/main_window.h"
#include "views/permission_guide/permission_guide.h"

namespace app {

// What the main window shows, read from the model.
views::MainState main_window_state(const model::AppModel &model);
// The line under the sharing switch: where the pointer is (`driven`: the peer this
// computer drives; `controller`: the peer that drives this computer), or what to do to
// switch, from the model's visible peers and arranged devices.
QString sharing_detail(bool sharing, const std::optional<std::string> &driven,
                       const std::optional<std::string> &controller, const std::vector<bridge::Peer> &visible,
                       const std::vector<arrangement::ArrangedDevice> &arranged);
// The line under the sharing switch, sharing on, while the connection service is not
// running: nobody can connect.
QString not_running_detail();
// The name a peer that drives or is driven by this computer is shown by: the visible
// peer's name, else the start of its identifier.
QString driven_peer_name(const std::vector<bridge::Peer> &visible, const std::string &peer_id);
// The name a transfer's peer is shown by: the visible peer's name, else "The other device".
QString transfer_peer_name(const std::vector<bridge::Peer> &visible,
                           const std::optional<std::string> &peer_id);
// What the arrangement editor shows: this computer's name and displays, every arranged
// device, the peer this computer drives.
views::ArrangementState arrangement_state(const model::AppModel &model);
// The manual addresses in order, each with the state the core reported for it.
views::AddDeviceState add_device_state(const model::AppModel &model);

class MainWindowBinding : public QObject {
    Q_OBJECT
public:
    // `open_settings`: what "Settings…" in the tool bar does.
    MainWindowBinding(model::AppModel &model, std::function<void()> open_settings, QObject *parent = nullptr);
    ~MainWindowBinding() override;

    views::MainWindow &window() { return *window_; }
    // Shows the window and brings it to the front.
    void present();

    void showAddDevice();
    void showPermissionGuide();
    // Whether diagnostics reports go anywhere (until told: they do not); the guide says so.
    void setDiagnosticsSent(bool sent);
    // What "Quit Mavrole" (and Ctrl+Q) in the window does; until set, nothing.
    void setQuit(std::function<void()> quit) { quit_ = std::move(quit); }
    // Started by scripts/run in a network namespace of its own: the search card says so
    // instead of asking to connect the computer.
    void setIsolated(bool isolated);
    views::AddDeviceSheet *addDeviceSheet() const { return add_device_; }
    views::PermissionGuide *permissionGuide() const { return guide_; }
    // The arrangement editor in the window (the window owns it).
    views::ArrangementView *arrangement() const { return arrangement_; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    // The sheets open over the window (the guide, the add-device sheet).
    std::vector<QDialog *> sheets() const;

private:
    void schedule();
    void update();
    void appeared();
    views::PermissionGuideState guide_state() const;

    model::AppModel &model_;
    std::function<void()> open_settings_;
    std::function<void()> quit_;
    std::unique_ptr<views::MainWindow> window_;
    views::ArrangementView *arrangement_ = nullptr;
    QPointer<views::AddDeviceSheet> add_device_;
    QPointer<views::PermissionGuide> guide_;
    bool diagnostics_sent_ = false;
    bool isolated_ = false;
    QTimer pending_;
};

}  // namespace app
