// Preferences that could not be read at start: kept aside before anything is written over
// them, what was saved of each damaged key put back whole, and the user told once.
// Preferences that cannot be written: told once while the writes fail (found out at start),
// the notice taken back once a write reaches the disk again, and told again at the end when
// changes are lost.
#include <algorithm>

#include <QStringList>

#include "model/app_model.h"
#include "model/log.h"
#include "model/store_keys.h"
#include "model/stored_damage.h"
#include "model/stored_lists.h"

namespace model {

namespace {

bool is(const std::string &key, const char *name) { return key == name; }

}  // namespace

void AppModel::keepDamagedPreferences() {
    platform::Preferences &defaults = platform_.defaults;
    const StoredDamage damage = find_damage(defaults);
    if (!damage.any()) return;
    const std::optional<QString> kept = defaults.keep_damaged(damage.whole);
    qCWarning(model_log) << "preferences could not be read; kept as"
                         << kept.value_or(QStringLiteral("(nothing)"));

    QStringList lines;
    AppNotice notice;
    if (damage.whole) {
        notice.title = tr("The preferences could not be read; Mavrole started afresh");
        lines << tr(
            "Settings, device positions and pairings were lost; paired devices must be paired again.");
    } else {
        notice.title = tr("Some preferences could not be read");
    }
    // What was saved of a damaged key is written back, so the next start reads it whole.
    for (const std::string &key : damage.keys) {
        if (is(key, keys::settings)) {
            store_.saveSettings(settings_);
            lines << tr("Settings that could not be read are back at their defaults.");
        } else if (is(key, keys::placements)) {
            store_.savePlacements(placements_);
            lines << tr("Some or all device positions were lost.");
        } else if (is(key, keys::knownPeers)) {
            saveKnownPeers();
            lines << tr("Some or all devices seen before were lost from the list.");
        } else if (is(key, keys::trustedPeers)) {
            store_.saveTrustedPeers(trustedPeers_);
            lines << (trustedPeers_.empty() ? tr("All paired devices were lost; they must be paired again.")
                                            : tr("Paired devices kept: %1; the others must be paired again.")
                                                  .arg(trustedPeers_.size()));
        } else if (is(key, keys::unpairedPeers)) {
            store_.saveUnpairedPeers(unpairedPeers_);
            lines << tr(
                "Some or all devices whose pairing ended were forgotten; they may be asked to pair again.");
        } else if (is(key, keys::oldIdentityPeers)) {
            // Lost, it only changes the words: such a device's refusal reads as an unpair.
            store_.saveOldIdentityPeers(oldIdentityPeers_);
        } else if (is(key, keys::deviceID)) {
            store_.forgetDeviceID();
            lines << tr("This computer's device ID was made anew; paired devices must be paired again.");
        }
    }
    // A file cut short loses the keys after the cut without a trace; pairing is the loss
    // that keeps devices apart.
    if (!damage.whole && !defaults.value(QString::fromLatin1(keys::trustedPeers)).isValid())
        lines << tr(
            "Paired devices may have been lost as well; devices that cannot connect must be paired again.");
    lines << (kept ? tr("The original file was kept as %1.").arg(*kept)
                   : tr("The original file could not be kept."));
    notice.detail = lines.join(QLatin1Char('\n'));
    addNotice(std::move(notice));
}

void AppModel::observePreferenceWrites() {
    // Told on the writer's thread; handled on this one.
    platform_.defaults.observe_writes([this](const std::optional<platform::WriteProblem> &problem) {
        QMetaObject::invokeMethod(
            this, [this, problem] { preferencesWritten(problem); }, Qt::QueuedConnection);
    });
    // A start on a full disk or in a read-only folder is told before the first change is
    // lost, not after.
    platform_.defaults.probe();
}

void AppModel::saveBeforeExit() {
    // The disk may have room again since the last write failed.
    const std::optional<platform::WriteProblem> problem = platform_.defaults.flush();
    if (!problem) return;
    qCWarning(model_log, "preferences could not be written to %s (%s); the changes made since are lost",
              qPrintable(problem->path), qPrintable(problem->reason));
    emit preferencesLost(AppNotice{tr("Changes to the preferences were not saved"),
                                   tr("Writing %1 failed: %2.").arg(problem->path, problem->reason) +
                                       QLatin1Char('\n') +
                                       tr("The next start uses the preferences last saved.")});
}

void AppModel::preferencesWritten(const std::optional<platform::WriteProblem> &problem) {
    const bool was_failing = unsavedNotice_.has_value();
    if (problem && !was_failing) {
        qCWarning(model_log,
                  "preferences could not be written to %s (%s); changes stay in force and are written "
                  "with the next one",
                  qPrintable(problem->path), qPrintable(problem->reason));
        unsavedNotice_ = AppNotice{
            tr("Changes to the preferences cannot be saved"),
            tr("Writing %1 failed: %2.").arg(problem->path, problem->reason) + QLatin1Char('\n') +
                tr("Changes stay in force while Mavrole runs; saving is tried again with the next change and "
                   "when Mavrole quits.")};
        addNotice(*unsavedNotice_);
        emit preferencesUnsaved(*unsavedNotice_);
    } else if (!problem && was_failing) {
        qCInfo(model_log) << "preferences written again";
        const auto shown = std::find(notices_.begin(), notices_.end(), *unsavedNotice_);
        unsavedNotice_.reset();
        if (shown != notices_.end()) {
            notices_.erase(shown);
            emit noticesChanged();
        }
    } else {
        return;
    }
    // The hint that says device positions are saved says it only while they are.
    const QString hint = inputAccessHint();
    if (lastError_ && *lastError_ != hint && isInputAccessHint(*lastError_)) setLastError(hint);
}

}  // namespace model
