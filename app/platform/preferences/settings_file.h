// Preferences in an INI file ($XDG_CONFIG_HOME/mavrole/mavrole.conf), every key in the
// [General] group, written in QSettings' form. The file is replaced whole on each write (a
// new file renamed over the old one), so a crash never leaves it half written, and a write
// reads the file first, so keys this process did not change are kept as they are on disk.
//
// Writes wait for the disk, which can take a good part of a second when it is busy, so they
// run on a thread of their own: a change is seen by `value` at once and reaches the file
// soon after, several changes made meanwhile in one write. `sync` waits for the file, and
// the destructor writes what is still pending.
//
// The file holds which devices are trusted: it is 0600 in a 0700 folder whatever the umask,
// and a looser file or folder of this user is tightened at start (private_file.h). A
// symbolic link in its place (a dotfile manager's) is followed: the file it leads to is read
// and replaced in its own folder, and the link stays. Only a regular file no larger than any
// this program writes is read: a directory, a FIFO, a device, a link that leads nowhere or
// to something else, or an oversized file counts as found but unreadable, without a byte of
// it read (a FIFO would block the start, a huge file delay it). Damaged preferences are kept
// beside the file (or the link) as mavrole.conf.damaged-<UTC time>: a copy of the bytes read
// at start, or the whole thing (a link as it is) moved aside when the store starts anew.
//
// A write that fails (a read-only folder, a full disk) loses nothing while the process
// runs: the values stay in force here, the observer hears why, and the next write, `flush`
// and the destructor try the failed changes again. `probe` finds out at start whether a
// write would fail, by making a file as large as the preferences beside them.
#pragma once

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include <QString>
#include <QVariant>

#include "preferences.h"

namespace platform {

class SettingsFile : public Preferences {
public:
    // Larger than any file this program writes (a thousand remembered devices with
    // sixteen displays and the longest names each stay well below it).
    static constexpr qint64 largest_file = 16 * 1024 * 1024;

    explicit SettingsFile(const QString &path);
    ~SettingsFile() override;
    // The file of this user: $XDG_CONFIG_HOME/mavrole/mavrole.conf.
    static QString default_path();

    QVariant value(const QString &key) const override;
    void set_value(const QString &key, const QVariant &value) override;
    void remove(const QString &key) override;
    void sync() override;
    std::optional<WriteProblem> flush() override;
    void probe() override;
    QStringList keys() const override;
    bool found() const override { return found_; }
    std::optional<QString> keep_damaged(bool start_over) override;
    void observe_writes(WriteObserver observer) override;

    QString path() const;

private:
    using Change = std::optional<QVariant>;  // none: the key is removed
    void change(const QString &key, Change value);
    void write_changes();
    // Writes the changes over what the file holds now (over nothing when `anew`); none
    // when they reached the disk, else why not.
    std::optional<WriteProblem> write(const std::map<QString, Change> &changes, bool anew);
    // Whether a write of the file would find room and permission now; none when it would.
    std::optional<WriteProblem> try_room();
    void tell(const std::optional<WriteProblem> &problem);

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
    bool retry_ = false;  // `flush` asks the failed changes to be tried again
    bool probe_ = false;
    bool unsaved_ = false;                 // changes whose writes failed wait for the next one
    std::optional<WriteProblem> problem_;  // why the last write failed
    bool reopen_ = false;                  // the file was moved aside: the writer forgets what it read
    std::mutex observer_mutex_;            // held while the observer is told
    WriteObserver observer_;
    std::thread writer_;
};

}  // namespace platform
