#include "settings_file.h"

#include <memory>

#include <QCoreApplication>
#include <QDir>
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

}  // namespace

SettingsFile::SettingsFile(const QString &path) : path_(path) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    {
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

QString SettingsFile::path() const { return path_; }

void SettingsFile::write_changes() {
    auto file = open_file(path_);
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stopping_ || !pending_.empty(); });
        if (pending_.empty()) break;  // stopping, with nothing left to write
        std::map<QString, Change> changes;
        changes.swap(pending_);
        writing_ = true;
        lock.unlock();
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
