#include "ini_text.h"

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <ctime>

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QSettings>

namespace platform::ini_text {

namespace {

// QSettings keeps what it read of a file for later objects on the same path, and reads
// the file again only when its size or time changed: each copy read gets a time of its
// own, so no copy is ever taken for an earlier one under the same descriptor number.
std::atomic<std::int64_t> copies{0};

}  // namespace

std::optional<Values> read(const QByteArray &text, int &error) {
    Values values;
    if (text.isEmpty()) return values;
    // A copy in memory, read through its /proc name: no file is left behind, and no
    // folder needs to be writable to read the preferences.
    const int fd = ::memfd_create("mavrole-preferences", MFD_CLOEXEC);
    if (fd < 0) {
        error = errno;
        return std::nullopt;
    }
    const timespec when{std::time_t(++copies), 0};
    const timespec times[2] = {when, when};
    if (::write(fd, text.constData(), std::size_t(text.size())) != text.size() ||
        ::futimens(fd, times) != 0) {
        error = errno;
        ::close(fd);
        return std::nullopt;
    }
    // QSettings takes a name it cannot open for a file not written yet.
    const QString name = QStringLiteral("/proc/self/fd/%1").arg(fd);
    if (::access(QFile::encodeName(name).constData(), R_OK) != 0) {
        error = errno;
        ::close(fd);
        return std::nullopt;
    }
    bool opened = false;
    {
        const QSettings file(name, QSettings::IniFormat);
        // A format error still gives the keys that read; no access (no /proc) gives none.
        opened = file.status() != QSettings::AccessError;
        for (const QString &key : file.allKeys()) values[key] = file.value(key);
    }
    ::close(fd);
    if (!opened) {
        error = EACCES;
        return std::nullopt;
    }
    return values;
}

std::optional<QString> apply(const QString &name, const Changes &changes) {
    QSettings file(name, QSettings::IniFormat);
    file.setAtomicSyncRequired(true);
    file.setFallbacksEnabled(false);
    for (const auto &[key, value] : changes) {
        if (value)
            file.setValue(key, *value);
        else
            file.remove(key);
    }
    file.sync();
    // A text that read with a format error is still written (the first error sticks).
    if (file.status() == QSettings::AccessError) return QStringLiteral("the file could not be written");
    return std::nullopt;
}

}  // namespace platform::ini_text
