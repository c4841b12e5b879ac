#include "settings_file.h"

#include <memory>
#include <utility>

#include <unistd.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

namespace platform {

namespace {

std::unique_ptr<QSettings> open_file(const QString &path) {
    auto settings = std::make_unique<QSettings>(path, QSettings::IniFormat);
    settings->setAtomicSyncRequired(true);
    settings->setFallbacksEnabled(false);
    return settings;
}

// A name beside the file that nothing uses yet.
QString damaged_name(const QString &path) {
    const QString base = path + QStringLiteral(".damaged-") +
                         QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString name = base;
    for (int n = 2; QFileInfo::exists(name) || QFileInfo(name).isSymLink(); ++n)
        name = base + QLatin1Char('-') + QString::number(n);
    return name;
}

// Writes bytes to a new file under name, whole or not at all: they go to a temporary file
// first, which is then linked under the name (failing if the name was taken meanwhile), so
// a reader never finds the file empty or cut short.
bool write_new(const QString &name, const QByteArray &bytes) {
    const QFileInfo info(name);
    const QString temporary = info.dir().filePath(QStringLiteral(".part-") + info.fileName());
    QFile file(temporary);
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly,
                   QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        return false;
    const bool written = file.write(bytes) == bytes.size() && file.flush() && ::fsync(file.handle()) == 0;
    file.close();
    const bool linked = written && ::link(QFile::encodeName(temporary).constData(),
                                          QFile::encodeName(name).constData()) == 0;
    QFile::remove(temporary);
    return linked;
}

}  // namespace

SettingsFile::SettingsFile(const QString &path) : path_(path) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    const QFileInfo info(path);
    found_ = info.exists() || info.isSymLink();
    if (info.isFile()) {
        QFile bytes(path);
        if (bytes.open(QIODevice::ReadOnly)) original_ = bytes.readAll();
        const auto file = open_file(path);
        for (const QString &key : file->allKeys()) values_[key] = file->value(key);
    }
    writer_ = std::thread([this] { write_changes(); });
}

SettingsFile::~SettingsFile() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_one();
    writer_.join();
}

QString SettingsFile::default_path() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/mavrole/mavrole.conf");
}

QVariant SettingsFile::value(const QString &key) const {
    std::lock_guard lock(mutex_);
    auto it = values_.find(key);
    return it == values_.end() ? QVariant() : it->second;
}

void SettingsFile::set_value(const QString &key, const QVariant &value) { change(key, value); }

void SettingsFile::remove(const QString &key) { change(key, std::nullopt); }

void SettingsFile::change(const QString &key, Change value) {
    {
        std::lock_guard lock(mutex_);
        if (value)
            values_[key] = *value;
        else
            values_.erase(key);
        pending_[key] = std::move(value);
    }
    wake_.notify_one();
}

void SettingsFile::sync() {
    std::unique_lock lock(mutex_);
    written_.wait(lock, [this] { return pending_.empty() && !writing_; });
}

QStringList SettingsFile::keys() const {
    std::lock_guard lock(mutex_);
    QStringList out;
    for (const auto &[key, value] : values_) out.append(key);
    return out;
}

QString SettingsFile::path() const { return path_; }

std::optional<QString> SettingsFile::keep_damaged(bool start_over) {
    std::unique_lock lock(mutex_);
    if (kept_ || !found_) return kept_;
    // Not while the writer replaces the file.
    written_.wait(lock, [this] { return !writing_; });
    const QString name = damaged_name(path_);
    if (start_over) {
        // Moved, not copied: a directory or a file that could not be read is kept as it is.
        if (!QFile::rename(path_, name) && !QDir().rename(path_, name)) return std::nullopt;
        values_.clear();
        pending_.clear();
        reopen_ = true;
    } else if (!write_new(name, original_)) {
        return std::nullopt;
    }
    kept_ = name;
    return kept_;
}

void SettingsFile::write_changes() {
    // Opened on the first write: a FIFO in the file's place would block here otherwise.
    std::unique_ptr<QSettings> file;
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stopping_ || !pending_.empty(); });
        if (pending_.empty()) break;  // stopping, with nothing left to write
        std::map<QString, Change> changes;
        changes.swap(pending_);
        writing_ = true;
        const bool anew = std::exchange(reopen_, false);
        lock.unlock();
        if (!file) file = open_file(path_);
        // Qt keeps what it read of a file for later objects on the same path: what the moved
        // file held must not come back into the new one.
        if (anew) file->clear();
        for (const auto &[key, value] : changes) {
            if (value)
                file->setValue(key, *value);
            else
                file->remove(key);
        }
        file->sync();
        // A change asks this thread's (absent) event loop for a later write as well; that
        // request is answered here, or it would wait in the queue for good.
        QCoreApplication::removePostedEvents(file.get(), QEvent::UpdateRequest);
        lock.lock();
        writing_ = false;
        written_.notify_all();
    }
}

}  // namespace platform
