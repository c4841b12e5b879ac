#include "xdg_autostart.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSettings>
#include <QStandardPaths>

namespace platform {

XdgAutostart::XdgAutostart(QString entry_path, QString program)
    : entry_path_(std::move(entry_path)),
      program_(std::move(program)) {}

QString XdgAutostart::default_entry_path() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/autostart/mavrole.desktop");
}

LoginStatus XdgAutostart::status() const {
    QFile file(entry_path_);
    if (!file.open(QIODevice::ReadOnly)) return LoginStatus::notRegistered;
    // An entry that the desktop was told to hide, or that is switched off, does not run.
    for (const QByteArray &raw : file.readAll().split('\n')) {
        const QByteArray line = raw.trimmed();
        if (line == "Hidden=true" || line == "X-GNOME-Autostart-enabled=false")
            return LoginStatus::notRegistered;
    }
    return LoginStatus::enabled;
}

std::optional<QString> XdgAutostart::set_enabled(bool enabled) {
    if (!enabled) {
        if (QFile::exists(entry_path_) && !QFile::remove(entry_path_))
            return QFile(entry_path_).errorString();
        return std::nullopt;
    }
    if (!QDir().mkpath(QFileInfo(entry_path_).absolutePath()))
        return QStringLiteral("cannot create %1").arg(QFileInfo(entry_path_).absolutePath());
    // Exec takes the program quoted; a path with characters that need the format's double
    // escaping is refused rather than written in a form that could run something else.
    for (QChar c : program_)
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\' || c.unicode() < 0x20)
            return QStringLiteral("the program path cannot be written into an autostart entry");
    QString quoted = program_;
    quoted.replace(u'%', QStringLiteral("%%"));
    QSaveFile file(entry_path_);
    if (!file.open(QIODevice::WriteOnly)) return file.errorString();
    const QByteArray text = "[Desktop Entry]\nType=Application\nName=Mavrole\nExec=\"" + quoted.toUtf8() +
                            "\"\nX-GNOME-Autostart-enabled=true\nNoDisplay=true\n";
    file.write(text);
    if (!file.commit()) return file.errorString();
    return std::nullopt;
}

}  // namespace platform
