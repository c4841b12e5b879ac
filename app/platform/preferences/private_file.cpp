#include "private_file.h"

#include <cerrno>
#include <cstdlib>
#include <system_error>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>

namespace platform::private_file {

Q_LOGGING_CATEGORY(preferences_log, "mavrole.settings", QtInfoMsg)

namespace {

constexpr mode_t private_file_mode = 0600;
constexpr mode_t private_folder_mode = 0700;
constexpr mode_t others = 0077;

QByteArray native(const QString &path) { return QFile::encodeName(path); }

// A file descriptor closed when it goes.
class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    explicit operator bool() const { return fd_ >= 0; }
    int get() const { return fd_; }
    // Closes now; the errno of a failed close, else 0.
    int close() {
        const int fd = std::exchange(fd_, -1);
        return fd >= 0 && ::close(fd) != 0 ? errno : 0;
    }

private:
    int fd_;
};

// Fails with errno set (EIO when the system wrote nothing and said nothing).
bool write_all(int fd, const QByteArray &bytes) {
    const char *at = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, at, std::size_t(left));
        if (n < 0 && errno == EINTR) continue;
        if (n == 0) errno = EIO;
        if (n <= 0) return false;
        at += n;
        left -= n;
    }
    return true;
}

// Opens the regular file `path` leads to, for reading, once `stat` found one there: the file
// opened is looked at again, since another may have been put in its place meanwhile
// (O_NONBLOCK: a FIFO put there does not hold up the opening). `st` tells what was opened.
int open_regular(const QByteArray &name, struct stat &st) {
    const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return -1;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        errno = 0;
        return -1;
    }
    return fd;
}

// Whether group or others may use what was found, and it belongs to this user.
bool too_open(const struct stat &st) { return st.st_uid == ::geteuid() && (st.st_mode & others) != 0; }

void tighten(int fd, const struct stat &st, const QString &shown, const char *what) {
    const mode_t was = st.st_mode & 07777;
    const mode_t now = was & ~others;
    if (::fchmod(fd, now) != 0) {
        qCWarning(preferences_log, "%s %s is open to other users (%04o) and could not be made private: %s",
                  what, qUtf8Printable(shown), unsigned(was), qUtf8Printable(system_reason(errno)));
        return;
    }
    qCInfo(preferences_log, "%s %s was open to other users (%04o); now only its owner may use it (%04o)",
           what, qUtf8Printable(shown), unsigned(was), unsigned(now));
}

}  // namespace

QString system_reason(int error) { return QString::fromStdString(std::generic_category().message(error)); }

Found read(const QString &path, qint64 largest) {
    const QByteArray name = native(path);
    struct stat st {};
    if (::lstat(name.constData(), &st) != 0) return {};
    // What a link leads to is looked at before anything is opened, so that a FIFO or a
    // device is never opened at all; a link that leads nowhere is something else too.
    if (::stat(name.constData(), &st) != 0) return {Place::other, {}, errno};
    if (!S_ISREG(st.st_mode)) return {Place::other, {}, 0};
    if (st.st_size > largest) return {Place::oversized, {}, 0};
    Fd fd(open_regular(name, st));
    if (!fd) return {Place::other, {}, errno};
    if (st.st_size > largest) return {Place::oversized, {}, 0};
    // Read to the end, which may come later than the size said (a file still being
    // written), but never beyond the largest file read.
    QByteArray bytes;
    char chunk[65536];
    for (;;) {
        const ssize_t n = ::read(fd.get(), chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return {Place::other, {}, errno};
        if (n == 0) break;
        bytes.append(chunk, n);
        if (bytes.size() > largest) return {Place::oversized, {}, 0};
    }
    return {Place::file, bytes, 0};
}

Target write_target(const QString &path) {
    const QByteArray name = native(path);
    struct stat st {};
    if (::lstat(name.constData(), &st) != 0 || !S_ISLNK(st.st_mode)) return {path, 0};
    char *real = ::realpath(name.constData(), nullptr);
    if (!real) return {{}, errno};
    const QString target = QFile::decodeName(real);
    std::free(real);
    return {target, 0};
}

std::optional<QString> replace(const QString &target, const QByteArray &bytes,
                               const std::function<std::optional<QString>(const QString &name)> &edit) {
    const QFileInfo info(target);
    QByteArray temporary = native(info.absolutePath()) + "/." + native(info.fileName()) + ".new-XXXXXX";
    Fd made(::mkostemp(temporary.data(), O_CLOEXEC));
    if (!made) return system_reason(errno);
    const auto fail = [&](const std::optional<QString> &why) {
        ::unlink(temporary.constData());
        return why;
    };
    // mkostemp makes it 0600 less the umask; made exactly that, so no umask takes the
    // owner's own access away.
    if (::fchmod(made.get(), private_file_mode) != 0 || !write_all(made.get(), bytes))
        return fail(system_reason(errno));
    if (const int error = made.close()) return fail(system_reason(error));
    const QString name = QFile::decodeName(temporary);
    if (auto why = edit(name)) return fail(why);

    // The editor may have put a file of its own in the new file's place.
    struct stat st {};
    Fd done(::open(temporary.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!done) return fail(system_reason(errno));
    if (::fstat(done.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return fail(QStringLiteral("the new file was replaced"));
    if ((st.st_mode & 07777) != private_file_mode && ::fchmod(done.get(), private_file_mode) != 0)
        return fail(system_reason(errno));
    if (::fsync(done.get()) != 0) return fail(system_reason(errno));
    done.close();
    if (::rename(temporary.constData(), native(target).constData()) != 0) return fail(system_reason(errno));
    return std::nullopt;
}

std::optional<QString> try_room(const QString &target, qint64 size) {
    const QFileInfo info(target);
    QByteArray temporary = native(info.absolutePath()) + "/." + native(info.fileName()) + ".room-XXXXXX";
    Fd made(::mkostemp(temporary.data(), O_CLOEXEC));
    if (!made) return system_reason(errno);
    // Written, not only allocated: a file system that compresses or shares blocks would
    // find room for a hole.
    const bool room = write_all(made.get(), QByteArray(size, 'x')) && ::fsync(made.get()) == 0;
    const int error = room ? made.close() : errno;
    ::unlink(temporary.constData());
    if (!room || error) return system_reason(error);
    return std::nullopt;
}

int make_folder(const QString &folder) {
    const QString absolute = QFileInfo(folder).absoluteFilePath();
    const QByteArray name = native(absolute);
    struct stat st {};
    if (::stat(name.constData(), &st) == 0) return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
    if (errno != ENOENT) return errno;
    if (const int error = make_folder(QFileInfo(absolute).absolutePath())) return error;
    if (::mkdir(name.constData(), private_folder_mode) != 0) {
        if (errno != EEXIST) return errno;
        return ::stat(name.constData(), &st) == 0 && S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
    }
    // Made 0700 less the umask; made exactly that, as above.
    Fd fd(::open(name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (fd && ::fstat(fd.get(), &st) == 0 && (st.st_mode & 07777) != private_folder_mode)
        ::fchmod(fd.get(), private_folder_mode);
    return 0;
}

void tighten_folder(const QString &folder) {
    const QByteArray name = native(folder);
    struct stat st {};
    // A link to a folder is not followed: what it leads to may be a folder of other things
    // (a dotfiles repository) whose permissions are not this program's to change.
    if (::lstat(name.constData(), &st) != 0 || !S_ISDIR(st.st_mode)) return;
    Fd fd(::open(name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd || ::fstat(fd.get(), &st) != 0 || !too_open(st)) return;
    tighten(fd.get(), st, folder, "the folder");
}

void tighten_file(const QString &path) {
    const QByteArray name = native(path);
    struct stat st {};
    if (::stat(name.constData(), &st) != 0 || !S_ISREG(st.st_mode) || !too_open(st)) return;
    Fd fd(open_regular(name, st));
    if (!fd || !too_open(st)) return;
    const Target target = write_target(path);
    const QString shown = target.path.isEmpty() || target.path == path
                              ? path
                              : target.path + QStringLiteral(" (linked from ") + path + QLatin1Char(')');
    tighten(fd.get(), st, shown, "the preferences file");
}

}  // namespace platform::private_file
