// Preferences in an INI file ($XDG_CONFIG_HOME/mavrole/mavrole.conf), every key in the
// [General] group. The file is replaced whole on each write (a new file renamed over the
// old one), so a crash never leaves it half written, and a write re-reads the file first,
// so keys this process did not change are kept as they are on disk.
#pragma once

#include <memory>

#include <QSettings>

#include "user_defaults.h"

namespace platform {

class SettingsFile : public UserDefaults {
public:
    explicit SettingsFile(const QString &path);
    // The file of this user: $XDG_CONFIG_HOME/mavrole/mavrole.conf.
    static QString default_path();

    QVariant value(const QString &key) const override;
    void set_value(const QString &key, const QVariant &value) override;
    void remove(const QString &key) override;
    void sync() override;

    QString path() const;

private:
    std::unique_ptr<QSettings> settings_;
};

}  // namespace platform
