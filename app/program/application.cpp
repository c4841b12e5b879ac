#include "program/application.h"

#include <QApplication>
#include <QLocale>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "i18n/catalog.h"
#include "model/store_keys.h"
#include "program/linux_platform.h"

namespace app {

namespace {

// The program whose core stops when the process ends without the model's shutdown, and
// the thread that may touch it.
std::atomic<Application *> ending_program{nullptr};
std::thread::id main_thread;

// How long the core's stop may hold the end of the process.
constexpr std::chrono::milliseconds core_stop_at_exit{2000};

// exit() without the model's shutdown: Qt's X11 plugin ends the process that way when its
// display connection breaks (a logout, a crashed X server), whichever connection noticed
// first. The core's stop still tells the peers, so that one driving this computer gets its
// keys back at once rather than after the session's time-out. Other threads run on
// meanwhile; only the main thread, which alone may touch the model, stops it.
void stop_core_at_exit() {
    if (std::this_thread::get_id() != main_thread) return;
    Application *program = ending_program.exchange(nullptr);
    if (program == nullptr || program->model().stopCoreBeforeExit(core_stop_at_exit)) return;
    // The rest of exit() would take down what the core's threads still use.
    std::fflush(nullptr);
    std::_Exit(EXIT_FAILURE);
}

}  // namespace

views::UpdateState update_state(const system_services::Updater &updater) {
    views::UpdateState state;
    state.available = updater.isAvailable();
    state.automaticallyChecks = updater.automaticallyChecks();
    state.version = system_services::Updater::version();
    if (const auto &newer = updater.newerVersion()) state.newer = newer->version;
    using State = system_services::Updater::State;
    switch (updater.state()) {
    case State::idle: state.check = views::UpdateCheck::none; break;
    case State::checking: state.check = views::UpdateCheck::checking; break;
    case State::upToDate: state.check = views::UpdateCheck::upToDate; break;
    case State::newer: state.check = views::UpdateCheck::newer; break;
    case State::failed: state.check = views::UpdateCheck::failed; break;
    }
    return state;
}

model::Platform Application::withInput(model::Platform platform) {
    platform.input = &input_;
    return platform;
}

bool opens_main_window_at_start(bool tray_available, const model::AppModel &model) {
    return !tray_available || !model.hasInputAccess() || !model.settings().diagnostics ||
           !model.notices().empty();
}

Application::Application(model::Platform platform, platform::Preferences &defaults, Options options,
                         QObject *parent)
    : QObject(parent),
      options_(std::move(options)),
      ownInput_(platform.input ? nullptr
                               : std::make_unique<input::InputSharing>(input::InputSharing::refusing())),
      input_(platform.input ? *platform.input : *ownInput_),
      notifier_(platform.notifications),
      model_(withInput(std::move(platform))),
      notifications_(model_, notifier_),
      services_(start_system_services(model_, input_, defaults, options_.services)),
      look_(model_),
      settings_(model_, defaults, update_state(services_->updater())),
      main_(model_, [this] { settings_.present(); }),
      tray_(model_, trayCommands()),
      prompts_(model_),
      hud_(model_) {
    // The settings window's update section, made with the updater's state, follows it.
    system_services::Updater &updater = services_->updater();
    const auto follow = [this] { settings_.setUpdates(update_state(services_->updater())); };
    for (auto signal :
         {&system_services::Updater::automaticallyChecksChanged, &system_services::Updater::stateChanged,
          &system_services::Updater::newerVersionChanged})
        connect(&updater, signal, this, follow);
    notifications_.announceUpdates(updater, defaults);
    settings_.setUpdateActions({[&updater](bool on) { updater.setAutomaticallyChecks(on); },
                                [&updater] { updater.checkForUpdates(); },
                                [&updater] { updater.openNewerVersion(); }});
    settings_.setDiagnosticsSent(services_->diagnosticsSent());
    main_.setDiagnosticsSent(services_->diagnosticsSent());
    main_.setQuit([this] {
        if (options_.quit) options_.quit();
    });
    main_.setIsolated(options_.isolated);
    // Ctrl+Q quits from the settings window as from the main window.
    settings_.window().addAction(main_.window().quitAction());

    // However the event loop ends (the menu, a signal, the session), the model shuts down
    // the core before the process exits.
    if (QCoreApplication *app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, &model_, &model::AppModel::shutdown);

    tray_.icon().show();
    // The model read the input permission as it started; the choice needs no second reading.
    if (opens_main_window_at_start(options_.tray_available, model_)) main_.present();
}

Application::~Application() {
    // The services and windows see the model stop while they still exist.
    model_.shutdown();
}

TrayCommands Application::trayCommands() {
    TrayCommands commands;
    commands.open_main_window = [this] { main_.present(); };
    commands.open_settings = [this] { settings_.present(); };
    if (services_->updater().isAvailable()) commands.check_for_updates = [this] { checkForUpdates(); };
    commands.quit = [this] {
        if (options_.quit) options_.quit();
    };
    return commands;
}

void Application::checkForUpdates() {
    services_->updater().checkForUpdates();
    // What the check finds is shown in the update section of the general page.
    settings_.present();
    settings_.window().setPage(views::SettingsPage::general);
}

DesktopProgram::DesktopProgram() {
    QApplication::setApplicationName(QStringLiteral("mavrole"));
    QApplication::setOrganizationName(QStringLiteral("mavrole"));
    // The desktop matches the windows to the entry (and its D-Bus activation) by this name.
    QGuiApplication::setDesktopFileName(QStringLiteral("com.mavrole.Mavrole"));
    QApplication::setQuitOnLastWindowClosed(false);
    quit_on_signals();

    platform_ = std::make_unique<LinuxPlatform>();
    // The language the user chose in the settings, else the system's; the look binding
    // then applies the settings' own choice.
    i18n::install_catalog(
        QLocale::system(),
        platform_->defaults.value(QString::fromLatin1(model::keys::languages)).toStringList());

    Application::Options options;
    options.tray_available = QSystemTrayIcon::isSystemTrayAvailable();
    options.quit = [] { QCoreApplication::quit(); };
    options.isolated = qEnvironmentVariable("MAVROLE_RUN_ISOLATED") == QLatin1String("1");
    application_ =
        std::make_unique<Application>(platform_->facilities(), platform_->defaults, std::move(options));
    main_thread = std::this_thread::get_id();
    ending_program = application_.get();
    static const bool stops_at_exit = std::atexit(stop_core_at_exit) == 0;
    if (!stops_at_exit) qWarning("the core cannot be stopped when the process ends without its shutdown");
}

// The event loop ended: the model shut down with it.
DesktopProgram::~DesktopProgram() { ending_program = nullptr; }

}  // namespace app
