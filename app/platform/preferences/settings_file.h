// Preferences in an INI file ($XDG_CONFIG_HOME/mavrole/mavrole.conf), every key in the
// [General] group. The file is replaced whole on each write (a new file renamed over the
// old one), so a crash never leaves it half written, and a write re-reads the file first,
// so keys this process did not change are kept as they are on disk.
//
// Writes wait for the disk, which can take a good part of a second when it is busy, so they
// run on a thread of their own: a change is seen by `value` at once and reaches the file
// soon after, several changes made meanwhile in one write. `sync` waits for the file, and
// the destructor writes what is still pending.
//
// Only a regular file is read: a directory, a FIFO or a device in its place counts as found
// but unreadable (a FIFO would block the start). Damaged preferences are kept beside the
// file as mavrole.conf.damaged-<UTC time>: a copy of the bytes read at start, or the
// whole thing moved aside when the store starts anew.
#pragma once

#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include <QString>
#include <QVariant>

#include "preferences.h"

namespace platform {

class SettingsFile : public Preferences {
public:
    explicit SettingsFile(const QString &path);
    ~SettingsFile() override;
    // The file of this user: $XDG_CONFIG_HOME/mavrole/mavrole.conf.
    static QString default_path();

    QVariant value(const QString &key) const override;
    void set_value(const QString &key, const QVariant &value) override;
    void remove(const QString &key) override;
    void sync() override;
    QStringList keys() const override;
    bool found() const override { return found_; }
    std::optional<QString> keep_damaged(bool start_over) override;

    QString path() const;

private:
    using Change = std::optional<QVariant>;  // none: the key is removed
    void change(const QString &key, Change value);
    void write_changes();

    const QString path_;
    bool found_ = false;
    QByteArray original_;  // the file's bytes as read at start, for a copy of damaged ones
    std::optional<QString> kept_;
    mutable std::mutex mutex_;
    std::condition_variable wake_, written_;
    // What the file held at start with this process's changes laid over it. Reads never
    // touch the file again: Qt holds a file's lock while it writes and waits for the disk.
    std::map<QString, QVariant> values_;
    std::map<QString, Change> pending_;  // the changes not yet handed to the writer
    bool writing_ = false;
    bool stopping_ = false;
    bool reopen_ = false;  // the file was moved aside: the writer forgets what it read
    std::thread writer_;
};

}  // namespace platform
