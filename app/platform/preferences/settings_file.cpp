#include "settings_file.h"

#include <algorithm>
#include <utility>

#include <unistd.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include "ini_text.h"
#include "private_file.h"

namespace platform {

namespace {

using private_file::Place;

QByteArray native(const QString &path) { return QFile::encodeName(path); }

WriteProblem problem(const QString &path, const QString &reason) { return WriteProblem{path, reason}; }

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
    const bool linked =
        written && ::link(QFile::encodeName(temporary).constData(), QFile::encodeName(name).constData()) == 0;
    QFile::remove(temporary);
    return linked;
}

}  // namespace

SettingsFile::SettingsFile(const QString &path) : path_(path) {
    const QString folder = QFileInfo(path).absolutePath();
    private_file::make_folder(folder);
    private_file::tighten_folder(folder);
    const private_file::Found found = private_file::read(path, largest_file);
    found_ = found.place != Place::absent;
    if (found.place == Place::file) {
        private_file::tighten_file(path);
        int error = 0;
        if (auto values = ini_text::read(found.bytes, error)) {
            original_ = found.bytes;
            values_ = std::move(*values);
        } else {
            // Found but not read: kept aside like damage, never written over.
            qCWarning(private_file::preferences_log, "the preferences %s could not be read: %s",
                      qUtf8Printable(path), qUtf8Printable(private_file::system_reason(error)));
        }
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
        // Moved, not copied: a directory, a link or a file that could not be read is kept
        // as it is.
        if (::rename(native(path_).constData(), native(name).constData()) != 0) return std::nullopt;
        values_.clear();
        pending_.clear();
        reopen_ = true;
    } else if (!write_new(name, original_)) {
        return std::nullopt;
    }
    kept_ = name;
    return kept_;
}

void SettingsFile::observe_writes(WriteObserver observer) {
    std::lock_guard lock(observer_mutex_);
    observer_ = std::move(observer);
}

void SettingsFile::tell(const std::optional<WriteProblem> &problem) {
    std::lock_guard lock(observer_mutex_);
    if (observer_) observer_(problem);
}

std::optional<WriteProblem> SettingsFile::flush() {
    std::unique_lock lock(mutex_);
    retry_ = true;
    wake_.notify_one();
    written_.wait(lock, [this] { return !retry_ && pending_.empty() && !writing_; });
    return unsaved_ ? problem_ : std::nullopt;
}

void SettingsFile::probe() {
    {
        std::lock_guard lock(mutex_);
        probe_ = true;
    }
    wake_.notify_one();
}

void SettingsFile::write_changes() {
    // The changes of writes that failed, tried again with the next one.
    std::map<QString, Change> unsaved;
    bool anew = false;  // the file was moved aside and nothing has been written since
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stopping_ || retry_ || probe_ || !pending_.empty(); });
        // The last round when stopping: what failed before is tried once more, as the
        // disk may have room again.
        const bool last = stopping_;
        const bool probe = std::exchange(probe_, false);
        const bool retry = std::exchange(retry_, false) || last || probe;
        std::map<QString, Change> changes;
        changes.swap(pending_);
        if (std::exchange(reopen_, false)) {
            anew = true;
            unsaved.clear();  // they were changes to what was moved aside
        }
        for (auto &[key, value] : changes) unsaved.insert_or_assign(key, std::move(value));
        // A probe with changes unsaved writes them: only that tells whether they can be.
        const bool write_now = !changes.empty() || (retry && !unsaved.empty());
        if (write_now || probe) {
            writing_ = true;
            lock.unlock();
            std::optional<WriteProblem> problem = write_now ? write(unsaved, anew) : try_room();
            if (write_now && !problem) {
                unsaved.clear();
                anew = false;
            }
            tell(problem);
            lock.lock();
            writing_ = false;
            if (write_now) problem_ = std::move(problem);
            unsaved_ = !unsaved.empty();
        }
        written_.notify_all();
        if (last) break;
    }
}

std::optional<WriteProblem> SettingsFile::try_room() {
    if (const int error = private_file::make_folder(QFileInfo(path_).absolutePath()))
        return problem(path_, private_file::system_reason(error));
    const private_file::Target target = private_file::write_target(path_);
    if (target.path.isEmpty()) return std::nullopt;  // told by the first write, which fails on it
    const QFileInfo now(target.path);
    // As much as a write of the file as it is now needs, and a little for what it adds.
    const qint64 size = std::min(now.exists() ? now.size() : 0, largest_file) + 4096;
    if (auto why = private_file::try_room(target.path, size)) return problem(path_, *why);
    return std::nullopt;
}

std::optional<WriteProblem> SettingsFile::write(const std::map<QString, Change> &changes, bool anew) {
    // The folder may have gone since the start.
    if (const int error = private_file::make_folder(QFileInfo(path_).absolutePath()))
        return problem(path_, private_file::system_reason(error));
    // A link in the file's place stays: the file it leads to is replaced.
    const private_file::Target target = private_file::write_target(path_);
    if (target.path.isEmpty())
        return problem(path_, QStringLiteral("the link in its place leads to no file: ") +
                                  private_file::system_reason(target.error));
    // Keys this process did not change are kept as they are on disk now. Nothing but a
    // regular file is read (a FIFO would block), and a file larger than this program
    // writes is not (it stays when it could not be moved aside).
    const private_file::Found now = private_file::read(target.path, largest_file);
    switch (now.place) {
    case Place::other:
        return problem(path_, now.error ? private_file::system_reason(now.error)
                                        : QStringLiteral("something other than a file stands in its place"));
    case Place::oversized:
        return problem(path_, QStringLiteral("the file in its place is larger than any Mavrole writes"));
    case Place::absent:
    case Place::file: break;
    }
    // What the moved file held must not come back into the new one.
    const QByteArray base = anew ? QByteArray() : now.bytes;
    if (auto why = private_file::replace(target.path, base,
                                         [&](const QString &name) { return ini_text::apply(name, changes); }))
        return problem(path_, *why);
    return std::nullopt;
}

}  // namespace platform
