#include "settings_file.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace platform {

SettingsFile::SettingsFile(const QString &path) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    settings_ = std::make_unique<QSettings>(path, QSettings::IniFormat);
    settings_->setAtomicSyncRequired(true);
    settings_->setFallbacksEnabled(false);
}

QString SettingsFile::default_path() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/mavrole/mavrole.conf");
}

QVariant SettingsFile::value(const QString &key) const { return settings_->value(key); }

void SettingsFile::set_value(const QString &key, const QVariant &value) {
    settings_->setValue(key, value);
    settings_->sync();
}

void SettingsFile::remove(const QString &key) {
    settings_->remove(key);
    settings_->sync();
}

void SettingsFile::sync() { settings_->sync(); }

QString SettingsFile::path() const { return settings_->fileName(); }

}  // namespace platform
