#include "program/settings_binding.h"

#include <QFile>
#include <QLoggingCategory>
#include <QStandardPaths>

#include "system/updater.h"

namespace app {

namespace {

Q_LOGGING_CATEGORY(settings_log, "mavrole.settings")

// The file domain is switched off by the user with this marker (the domain helper reads
// it); removing it switches the domain on again.
QString files_domain_marker() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/mavrole/files-disabled");
}

}  // namespace

views::SettingsState settings_state(const model::AppModel &model, const views::UpdateState &updates,
                                    bool diagnostics_sent) {
    views::SettingsState state;
    state.settings = model.settings();
    const platform::LoginStatus login = model.loginStatus();
    state.launch_at_login =
        login == platform::LoginStatus::enabled || login == platform::LoginStatus::requiresApproval;
    state.diagnostics_sent = diagnostics_sent;
    state.file_domain_disabled = model.fileDomain() == files::FileDomain::disabled;
    state.switch_hotkeys_blocked = model.switchHotkeysBlocked();
    state.updates = updates;
    return state;
}

views::SettingsPage stored_page(const platform::Preferences &defaults) {
    return views::settings_page_from(
        defaults.text(QString::fromLatin1(settings_page_key)).value_or(QString()));
}

views::UpdateState no_updater() {
    views::UpdateState state;
    state.version = system_services::Updater::version();
    return state;
}

SettingsBinding::SettingsBinding(model::AppModel &model, platform::Preferences &defaults,
                                 views::UpdateState updates, QObject *parent)
    : QObject(parent),
      model_(model),
      defaults_(defaults),
      updates_(std::move(updates)) {
    views::SettingsActions actions;
    actions.update_settings = [this](const model::AppSettings &next) { model_.updateSettings(next); };
    actions.set_launch_at_login = [this](bool on) { model_.setLaunchAtLogin(on); };
    actions.open_file_domain_settings = [this] {
        const QString marker = files_domain_marker();
        if (QFile::exists(marker) && !QFile::remove(marker))
            qCWarning(settings_log, "cannot switch the file domain on: %s could not be removed",
                      qUtf8Printable(marker));
        // The next reading of the domain's state runs at once, not after its interval.
        model_.openFileDomainSettings();
        model_.refreshFileDomain();
    };
    actions.set_automatically_checks = [this](bool on) {
        if (update_actions_.set_automatically_checks) update_actions_.set_automatically_checks(on);
    };
    actions.check_for_updates = [this] {
        if (update_actions_.check_for_updates) update_actions_.check_for_updates();
    };
    actions.open_newer_version = [this] {
        if (update_actions_.open_newer_version) update_actions_.open_newer_version();
    };
    actions.page_changed = [this](views::SettingsPage page) {
        const QString key = QString::fromLatin1(settings_page_key);
        const QString raw = QString::fromLatin1(views::raw_value(page));
        if (defaults_.text(key) != raw) defaults_.set_value(key, raw);
    };
    actions.appeared = [this] {
        model_.refreshPermission();
        model_.refreshFileDomain();
    };
    window_ = std::make_unique<views::SettingsWindow>(settings_state(model_, updates_, diagnostics_sent_),
                                                      stored_page(defaults_), std::move(actions));

    pending_.setSingleShot(true);
    pending_.setInterval(0);
    connect(&pending_, &QTimer::timeout, this, &SettingsBinding::update);
    using M = model::AppModel;
    for (auto signal : {&M::settingsChanged, &M::loginStatusChanged, &M::fileDomainChanged,
                        &M::switchHotkeysBlockedChanged})
        connect(&model_, signal, this, &SettingsBinding::schedule);
}

SettingsBinding::~SettingsBinding() = default;

void SettingsBinding::present() {
    if (!window_->isVisible()) window_->setPage(stored_page(defaults_));
    window_->show();
    window_->raise();
    window_->activateWindow();
}

void SettingsBinding::setUpdates(const views::UpdateState &state) {
    updates_ = state;
    schedule();
}

void SettingsBinding::setDiagnosticsSent(bool sent) {
    diagnostics_sent_ = sent;
    schedule();
}

void SettingsBinding::setUpdateActions(UpdateActions actions) { update_actions_ = std::move(actions); }

void SettingsBinding::schedule() {
    if (!pending_.isActive()) pending_.start();
}

void SettingsBinding::update() {
    pending_.stop();
    window_->setState(settings_state(model_, updates_, diagnostics_sent_));
}

}  // namespace app
