// Preferences that could not be read at start: kept aside before anything is written over
// them, what was saved of each damaged key put back whole, and the user told once.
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
        notice.title = tr("偏好设置无法读取，Mavrole 已重新开始");
        lines << tr("设置、设备位置和配对都已丢失，已配对的设备需要重新配对。");
    } else {
        notice.title = tr("部分偏好设置无法读取");
    }
    // What was saved of a damaged key is written back, so the next start reads it whole.
    for (const std::string &key : damage.keys) {
        if (is(key, keys::settings)) {
            saveSettings(defaults, settings_);
            lines << tr("无法读取的设置已恢复为默认值。");
        } else if (is(key, keys::placements)) {
            savePlacements(defaults, placements_);
            lines << tr("部分或全部设备位置已丢失。");
        } else if (is(key, keys::knownPeers)) {
            saveKnownPeers();
            lines << tr("部分或全部见过的设备已从列表中丢失。");
        } else if (is(key, keys::trustedPeers)) {
            saveTrustedPeers(defaults, trustedPeers_);
            lines << (trustedPeers_.empty()
                          ? tr("已配对的设备都已丢失，需要重新配对。")
                          : tr("只保留了 %1 台已配对的设备，其余的需要重新配对。").arg(trustedPeers_.size()));
        } else if (is(key, keys::deviceID)) {
            defaults.remove(QString::fromLatin1(keys::deviceID));
            lines << tr("本机的设备标识已重新生成，已配对的设备需要重新配对。");
        }
    }
    // A file cut short loses the keys after the cut without a trace; pairing is the loss
    // that keeps devices apart.
    if (!damage.whole && !defaults.value(QString::fromLatin1(keys::trustedPeers)).isValid())
        lines << tr("已配对的设备可能也已丢失；无法连接的设备需要重新配对。");
    lines << (kept ? tr("原来的文件保存在 %1。").arg(*kept) : tr("原来的文件无法另存。"));
    notice.detail = lines.join(QLatin1Char('\n'));
    addNotice(std::move(notice));
}

}  // namespace model
