// The preferences file on disk, reached so that nothing in its place can stall or mislead
// the program, and kept private to its owner (it holds which devices are trusted).
//
// A symbolic link in the file's place is followed, as dotfile managers keep preferences as
// links into a folder of their own: its target is read, and a write replaces the target in
// the target's folder, so the link stays. Only a regular file is ever opened, and what was
// opened is checked again, so a FIFO (which would block the opening), a device or a file
// swapped in meanwhile is never read. Every file written is 0600 and every folder made is
// 0700, whatever the umask.
#pragma once

#include <functional>
#include <optional>

#include <QByteArray>
#include <QLoggingCategory>
#include <QString>

namespace platform::private_file {

// What becomes of the preferences file: "mavrole.settings".
Q_DECLARE_LOGGING_CATEGORY(preferences_log)

enum class Place { absent, file, oversized, other };

struct Found {
    Place place = Place::absent;
    QByteArray bytes;  // the whole file, when it is one
    int error = 0;     // why it is `other`, when the system said (a link loop, no access)
};

// What `path` leads to, links followed: nothing, a regular file of at most `largest` bytes
// (read whole), a larger one (unread), or something else (never opened, or closed unread).
Found read(const QString &path, qint64 largest);

// The file a write to `path` replaces: `path` itself, or the file the link in its place
// leads to. Fails with the errno when that link leads nowhere (dangling, a loop).
struct Target {
    QString path;
    int error = 0;
};
Target write_target(const QString &path);

// Replaces `target` whole or not at all: a new file is made in the target's folder (0600),
// given `bytes`, handed by its name to `edit` (which may rewrite it, also by replacing it
// in the same folder; it answers why it failed, or none), made 0600 again, synced and
// renamed over `target`. Answers why it failed, or none.
std::optional<QString> replace(const QString &target, const QByteArray &bytes,
                               const std::function<std::optional<QString>(const QString &name)> &edit);

// Whether a file of `size` bytes can be made beside `target` now (not on a full disk or in
// a read-only folder): one is made there, synced and removed. Answers why not, or none.
std::optional<QString> try_room(const QString &target, qint64 size);

// Makes `folder` and its missing parents, each 0700. 0 or the errno.
int make_folder(const QString &folder);

// Takes the permissions of group and others off the folder, when it is a real folder (not
// a link) of this user, and says so in the log.
void tighten_folder(const QString &folder);
// The same for the file `path` leads to (a link's target), when it is a regular file of
// this user.
void tighten_file(const QString &path);

// The system's words for an errno.
QString system_reason(int error);

}  // namespace platform::private_file
