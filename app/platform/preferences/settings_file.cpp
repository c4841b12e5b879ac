#include "settings_file.h"

#include <cerrno>
#include <memory>
#include <system_error>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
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

QByteArray native(const QString &path) { return QFile::encodeName(path); }

// What stands at the path, looked at without following a link: nothing, a file this
// program may have written, a file larger than it writes, or something else (a link, a
// directory, a FIFO: never opened).
enum class Place { absent, file, oversized, other };

Place inspect(const QString &path) {
    struct stat st {};
    if (::lstat(native(path).constData(), &st) != 0) return Place::absent;
    if (!S_ISREG(st.st_mode)) return Place::other;
    return st.st_size <= SettingsFile::largest_file ? Place::file : Place::oversized;
}

// The file's bytes, none when it is not a regular file of at most `largest_file` bytes
// (checked again on the open file, which may have been replaced since).
std::optional<QByteArray> read_whole(const QString &path) {
    const int fd = ::open(native(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    QFile file;
    struct stat st {};
    std::optional<QByteArray> bytes;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= SettingsFile::largest_file &&
        file.open(fd, QIODevice::ReadOnly))
        bytes = file.read(SettingsFile::largest_file);
    file.close();
    ::close(fd);
    return bytes;
}

// Which file stands at the path now (a replaced file is another one).
std::optional<std::pair<dev_t, ino_t>> file_identity(const QString &path) {
    struct stat st {};
    if (::lstat(native(path).constData(), &st) != 0) return std::nullopt;
    return std::pair{st.st_dev, st.st_ino};
}

QString system_reason(int error) { return QString::fromStdString(std::generic_category().message(error)); }

// Why a new file cannot be put in the preferences' place, in the system's words where it
// has them: a file is made, filled and dropped in the same folder to find out.
QString why_not_written(const QString &path) {
    switch (inspect(path)) {
    case Place::other: return QStringLiteral("something other than a file stands in its place");
    case Place::oversized: return QStringLiteral("the file in its place is larger than any Mavrole writes");
    case Place::absent:
    case Place::file: break;
    }
    QByteArray probe = native(QFileInfo(path).absolutePath()) + "/.mavrole-probe-XXXXXX";
    const int fd = ::mkstemp(probe.data());
    if (fd < 0) return system_reason(errno);
    const QByteArray block(4096, '\n');
    const bool filled =
        ::write(fd, block.constData(), std::size_t(block.size())) == block.size() && ::fsync(fd) == 0;
    const int error = errno;
    ::close(fd);
    ::unlink(probe.constData());
    return filled ? QStringLiteral("the file could not be replaced") : system_reason(error);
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
    const bool linked =
        written && ::link(QFile::encodeName(temporary).constData(), QFile::encodeName(name).constData()) == 0;
    QFile::remove(temporary);
    return linked;
}

}  // namespace

SettingsFile::SettingsFile(const QString &path) : path_(path) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    const Place place = inspect(path);
    found_ = place != Place::absent;
    if (place == Place::file) {
        if (auto bytes = read_whole(path)) {
            original_ = std::move(*bytes);
            const auto file = open_file(path);
            for (const QString &key : file->allKeys()) values_[key] = file->value(key);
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

void SettingsFile::write_changes() {
    // Opened on the first write: a FIFO in the file's place would block here otherwise.
    std::unique_ptr<QSettings> file;
    // The changes of writes that failed, tried again with the next one.
    std::map<QString, Change> unsaved;
    bool anew = false;  // the file was moved aside and nothing has been written since
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stopping_ || !pending_.empty(); });
        if (pending_.empty()) break;  // stopping, with nothing left to write
        std::map<QString, Change> changes;
        changes.swap(pending_);
        writing_ = true;
        if (std::exchange(reopen_, false)) {
            anew = true;
            unsaved.clear();  // they were changes to what was moved aside
        }
        lock.unlock();
        for (auto &[key, value] : changes) unsaved.insert_or_assign(key, std::move(value));
        std::optional<WriteProblem> problem = write(file, unsaved, anew);
        if (!problem) {
            unsaved.clear();
            anew = false;
        }
        tell(problem);
        lock.lock();
        writing_ = false;
        written_.notify_all();
    }
}

std::optional<WriteProblem> SettingsFile::write(std::unique_ptr<QSettings> &file,
                                                const std::map<QString, Change> &changes, bool anew) {
    // The folder may have gone since the start.
    QDir().mkpath(QFileInfo(path_).absolutePath());
    // Nothing is written through a link, a FIFO would block the opening, and a file larger
    // than this program writes is not read (it stays when it could not be moved aside).
    if (const Place place = inspect(path_); place == Place::other || place == Place::oversized) {
        file.reset();
        return WriteProblem{path_, why_not_written(path_)};
    }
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
    const auto before = file_identity(path_);
    file->sync();
    // A change asks this thread's (absent) event loop for a later write as well; that
    // request is answered here, or it would wait in the queue for good.
    QCoreApplication::removePostedEvents(file.get(), QEvent::UpdateRequest);
    // The first error sticks: a file that read with a format error was still written when
    // a new file stands in its place.
    const QSettings::Status status = file->status();
    if (status == QSettings::NoError || (status == QSettings::FormatError && file_identity(path_) != before))
        return std::nullopt;
    // A fresh object next time, which reads the file as it is then.
    file.reset();
    return WriteProblem{path_, why_not_written(path_)};
}

}  // namespace platform
