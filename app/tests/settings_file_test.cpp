// The preferences file: JSON kept as text that a person can seed, keys in [General],
// writes that keep other keys and survive being killed halfway.
#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <mutex>
#include <optional>
#include <random>
#include <thread>
#include <vector>

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include "mavrole_test/eventually.h"
#include "platform/preferences/settings_file.h"

using platform::SettingsFile;

namespace {

void write_file(const QString &path, const QByteArray &text) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text);
}

QByteArray read_file(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// What a settings file tells its observer of its writes, as they come (on its writer).
struct ToldWrites {
    std::mutex mutex;
    std::vector<std::optional<platform::WriteProblem>> told;

    void observe(SettingsFile &file) {
        file.observe_writes([this](const std::optional<platform::WriteProblem> &problem) {
            std::lock_guard lock(mutex);
            told.push_back(problem);
        });
    }
    std::vector<std::optional<platform::WriteProblem>> so_far() {
        std::lock_guard lock(mutex);
        return told;
    }
};

// Waits until the writer says it has written once; a slow start (a sanitizer build on a
// busy machine takes seconds) must not pass for a writer that never wrote.
bool wait_ready(int fd, int timeout_ms) {
    pollfd p{fd, POLLIN, 0};
    char buffer[16];
    return poll(&p, 1, timeout_ms) == 1 && read(fd, buffer, sizeof buffer) > 0;
}

}  // namespace

TEST(SettingsFile, SeededByHandAndWrittenAsText) {
    QTemporaryDir dir;
    const QString path = dir.filePath("mavrole/mavrole.conf");
    QDir().mkpath(dir.filePath("mavrole"));
    // As an administrator would write it: JSON quoted the way QSettings quotes a string.
    write_file(path,
               "[General]\n"
               "mavrole.settings=\"{\\\"sharing\\\":false,\\\"manualAddresses\\\":[\\\"a\\\",\\\"b\\\"]}\"\n"
               "mavrole.device-id=ABC-123\n");
    SettingsFile file(path);
    EXPECT_EQ(file.text("mavrole.settings"),
              QStringLiteral(R"({"sharing":false,"manualAddresses":["a","b"]})"));
    EXPECT_EQ(file.text("mavrole.device-id"), QStringLiteral("ABC-123"));
    EXPECT_FALSE(file.text("mavrole.known-peers"));

    file.set_value("mavrole.trusted-peers", QStringLiteral(R"([{"peer_id":"x","fingerprint":"ab"}])"));
    // Seen at once here; in the file once written.
    EXPECT_EQ(file.text("mavrole.trusted-peers"), QStringLiteral(R"([{"peer_id":"x","fingerprint":"ab"}])"));
    file.sync();
    const QByteArray text = read_file(path);
    EXPECT_TRUE(text.startsWith("[General]\n")) << text.constData();
    EXPECT_TRUE(text.contains(R"(mavrole.trusted-peers="[{\"peer_id\":\"x\",\"fingerprint\":\"ab\"}]")"))
        << text.constData();
    EXPECT_FALSE(text.contains("@ByteArray")) << text.constData();
    // The other keys are still there, and another reader sees the new one.
    QSettings reader(path, QSettings::IniFormat);
    EXPECT_EQ(reader.value("mavrole.device-id").toString(), QStringLiteral("ABC-123"));
    EXPECT_EQ(reader.value("mavrole.trusted-peers").toString(),
              QStringLiteral(R"([{"peer_id":"x","fingerprint":"ab"}])"));
}

TEST(SettingsFile, WriteKeepsKeysChangedOnDiskMeanwhile) {
    QTemporaryDir dir;
    const QString path = dir.filePath("mavrole.conf");
    SettingsFile file(path);
    file.set_value("mavrole.device-id", QStringLiteral("one"));
    file.sync();
    {
        QSettings other(path, QSettings::IniFormat);
        other.setValue("mavrole.known-peers", QStringLiteral("[]"));
    }
    file.set_value("mavrole.settings", QStringLiteral("{}"));
    file.sync();
    QSettings reader(path, QSettings::IniFormat);
    EXPECT_EQ(reader.value("mavrole.known-peers").toString(), QStringLiteral("[]"));
    EXPECT_EQ(reader.value("mavrole.device-id").toString(), QStringLiteral("one"));
}

// Writes run behind the caller: a burst of changes, a removal included, is all in the
// file once the file object is gone, with the newest value of each key.
TEST(SettingsFile, PendingChangesAreWrittenWhenClosed) {
    QTemporaryDir dir;
    const QString path = dir.filePath("mavrole.conf");
    {
        SettingsFile file(path);
        for (int i = 0; i < 200; ++i) file.set_value("mavrole.settings", QString::number(i));
        file.set_value("mavrole.known-peers", QStringLiteral("[]"));
        file.remove("mavrole.known-peers");
        EXPECT_FALSE(file.value("mavrole.known-peers").isValid());
    }
    QSettings reader(path, QSettings::IniFormat);
    EXPECT_EQ(reader.value("mavrole.settings").toString(), QStringLiteral("199"));
    EXPECT_FALSE(reader.contains("mavrole.known-peers"));
}

// A process killed while it writes leaves either the old or the new file, never a mix,
// and never loses the keys it did not touch.
TEST(SettingsFile, KilledWriterLeavesAWholeFile) {
    QTemporaryDir dir;
    const QString path = dir.filePath("mavrole.conf");
    const QString device = QStringLiteral("2d1c6a4e-5a55-4b0c-9f57-54f0d2a2c2a1");
    const QString trusted = QStringLiteral(R"([{"peer_id":"x","fingerprint":"%1"}])").arg(QString(64, u'a'));
    {
        SettingsFile seed(path);
        seed.set_value("mavrole.device-id", device);
        seed.set_value("mavrole.trusted-peers", trusted);
    }
    std::mt19937 random(12345);
    int rewritten = 0;
    for (int round = 0; round < 6; ++round) {
        int ready[2];
        ASSERT_EQ(pipe(ready), 0);
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            dup2(ready[1], STDOUT_FILENO);
            close(ready[0]);
            close(ready[1]);
            execl(SETTINGS_WRITER, SETTINGS_WRITER, path.toLocal8Bit().constData(), nullptr);
            _exit(127);
        }
        close(ready[1]);
        const bool started = wait_ready(ready[0], 60000);
        close(ready[0]);
        // Killed at a random point of its later writes.
        if (started) std::this_thread::sleep_for(std::chrono::milliseconds(random() % 1500));
        kill(child, SIGKILL);
        int status = 0;
        waitpid(child, &status, 0);
        ASSERT_TRUE(started) << "writer did not write";
        ASSERT_TRUE(WIFSIGNALED(status)) << "writer did not run";

        QSettings reader(path, QSettings::IniFormat);
        ASSERT_EQ(reader.status(), QSettings::NoError);
        EXPECT_EQ(reader.value("mavrole.device-id").toString(), device) << "round " << round;
        EXPECT_EQ(reader.value("mavrole.trusted-peers").toString(), trusted) << "round " << round;
        const QString settings = reader.value("mavrole.settings").toString();
        if (!settings.isEmpty()) {
            ++rewritten;
            EXPECT_TRUE(settings.size() == 200000 + 24 || settings.size() == 300000 + 24) << settings.size();
        }
        // No temporary file of a cut-off write is taken for the real one.
        EXPECT_TRUE(read_file(path).startsWith("[General]\n"));
    }
    EXPECT_GT(rewritten, 0);
}

// Damaged preferences are kept beside the file before anything is written over them: a
// copy of the bytes read at start, or the whole thing moved aside when the store starts
// anew (then nothing the old file held comes back into the new one).
TEST(SettingsFile, DamagedFileIsKeptBeside) {
    QTemporaryDir dir;
    const QString path = dir.filePath("mavrole.conf");
    const auto kept = [&] {
        return QDir(dir.path()).entryList({"mavrole.conf.damaged-*"}, QDir::AllEntries | QDir::System);
    };
    {
        SettingsFile nothing(path);
        EXPECT_FALSE(nothing.found());
        EXPECT_FALSE(nothing.keep_damaged(true));
    }
    // A copy: the keys that read stay in force and in the file.
    const QByteArray cut =
        "[General]\nmavrole.device-id=one\nmavrole.trusted-peers=\"[{\\\"peer_id\\\":\\\"x";
    write_file(path, cut);
    {
        SettingsFile file(path);
        EXPECT_TRUE(file.found());
        const auto copy = file.keep_damaged(false);
        ASSERT_TRUE(copy);
        EXPECT_EQ(file.keep_damaged(false), copy);  // once
        EXPECT_EQ(read_file(*copy), cut);
        EXPECT_EQ(QFile::permissions(*copy) & 0x0077, QFileDevice::Permissions());
        file.set_value("mavrole.trusted-peers", QStringLiteral("[]"));
        file.sync();
        EXPECT_EQ(read_file(*copy), cut);
        QSettings reader(path, QSettings::IniFormat);
        EXPECT_EQ(reader.value("mavrole.device-id").toString(), QStringLiteral("one"));
        EXPECT_EQ(reader.value("mavrole.trusted-peers").toString(), QStringLiteral("[]"));
    }
    ASSERT_EQ(kept().size(), 1);
    // Moved aside: garbage that QSettings reads as keys does not come back.
    const QByteArray junk = "junk=1\nmore=x,y\n\x01\xff\xfe";
    write_file(path, junk);
    {
        SettingsFile file(path);
        EXPECT_TRUE(file.value("junk").isValid());
        const auto moved = file.keep_damaged(true);
        ASSERT_TRUE(moved);
        EXPECT_FALSE(file.value("junk").isValid());
        EXPECT_EQ(read_file(*moved), junk);
        file.set_value("mavrole.device-id", QStringLiteral("two"));
        file.sync();
        QSettings reader(path, QSettings::IniFormat);
        EXPECT_EQ(reader.allKeys(), QStringList{"mavrole.device-id"});
    }
    ASSERT_EQ(kept().size(), 2);
    // A directory in the file's place is moved aside with what it holds.
    QFile::remove(path);
    QDir().mkpath(path);
    write_file(path + "/inside", "x");
    {
        SettingsFile file(path);
        EXPECT_TRUE(file.found());
        const auto moved = file.keep_damaged(true);
        ASSERT_TRUE(moved);
        EXPECT_EQ(read_file(*moved + "/inside"), "x");
        file.set_value("mavrole.device-id", QStringLiteral("three"));
    }
    EXPECT_EQ(QSettings(path, QSettings::IniFormat).value("mavrole.device-id").toString(),
              QStringLiteral("three"));
    EXPECT_EQ(kept().size(), 3);
}

// A write that cannot reach the disk loses nothing: the value stays in force, the observer
// hears why (in the system's words), and the next change writes the failed one as well.
TEST(SettingsFile, FailedWriteIsToldAndTriedAgainWithTheNextChange) {
    QTemporaryDir dir;
    // A file where the folder should be: no file can be made in it, whoever runs the test.
    const QString folder = dir.filePath("mavrole");
    write_file(folder, "in the way");
    const QString path = folder + "/mavrole.conf";
    ToldWrites writes;
    SettingsFile file(path);
    writes.observe(file);
    file.set_value("mavrole.device-id", QStringLiteral("one"));
    file.sync();
    EXPECT_EQ(file.text("mavrole.device-id"), QStringLiteral("one"));
    auto told = writes.so_far();
    ASSERT_EQ(told.size(), 1u);
    ASSERT_TRUE(told[0]);
    EXPECT_EQ(told[0]->path, path);
    EXPECT_EQ(told[0]->reason, QStringLiteral("Not a directory"));

    // Writable again: the next change brings the failed one along.
    ASSERT_TRUE(QFile::remove(folder));
    ASSERT_TRUE(QDir().mkpath(folder));
    file.set_value("mavrole.settings", QStringLiteral("{}"));
    file.sync();
    told = writes.so_far();
    ASSERT_EQ(told.size(), 2u);
    EXPECT_FALSE(told[1]);
    QSettings reader(path, QSettings::IniFormat);
    EXPECT_EQ(reader.value("mavrole.device-id").toString(), QStringLiteral("one"));
    EXPECT_EQ(reader.value("mavrole.settings").toString(), QStringLiteral("{}"));

    // Once the observer is taken away it hears nothing more.
    file.observe_writes({});
    file.set_value("mavrole.settings", QStringLiteral("{\"sharing\":false}"));
    file.sync();
    EXPECT_EQ(writes.so_far().size(), 2u);
}

// Changes whose write failed are not lost while the program runs: `flush` and the end of
// the process try them again without a newer change, and a probe tells at once, before
// any change, that nothing can be written, without writing anything where it can.
TEST(SettingsFile, ProbeFlushAndTheEndTryTheFailedChangesAgain) {
    QTemporaryDir dir;
    const QString folder = dir.filePath("mavrole");
    const QString path = folder + "/mavrole.conf";
    const auto block = [&] {
        ASSERT_TRUE(QDir(folder).removeRecursively());
        write_file(folder, "in the way");
    };
    const auto unblock = [&] {
        ASSERT_TRUE(QFile::remove(folder));
        ASSERT_TRUE(QDir().mkpath(folder));
    };
    const auto stored = [&] { return QSettings(path, QSettings::IniFormat).value("mavrole.settings"); };
    ToldWrites writes;
    {
        SettingsFile file(path);
        writes.observe(file);
        // Room: the probe says so and leaves nothing behind.
        file.probe();
        ASSERT_TRUE(mavrole_test::eventually([&] { return writes.so_far().size() == 1; }));
        EXPECT_FALSE(writes.so_far()[0]);
        EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                  QStringList());

        block();
        file.probe();
        ASSERT_TRUE(mavrole_test::eventually([&] { return writes.so_far().size() == 2; }));
        ASSERT_TRUE(writes.so_far()[1]);
        EXPECT_EQ(writes.so_far()[1]->reason, QStringLiteral("Not a directory"));

        file.set_value("mavrole.settings", QStringLiteral("one"));
        const auto failed = file.flush();
        ASSERT_TRUE(failed);
        EXPECT_EQ(failed->reason, QStringLiteral("Not a directory"));
        unblock();
        EXPECT_FALSE(file.flush());
        EXPECT_EQ(stored(), QStringLiteral("one"));
        EXPECT_FALSE(file.flush());  // nothing left to write

        block();
        file.set_value("mavrole.settings", QStringLiteral("two"));
        EXPECT_TRUE(file.flush());
        unblock();
    }
    EXPECT_EQ(stored(), QStringLiteral("two"));
}

namespace {

mode_t mode_of(const QString &path) {
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// The process's umask for as long as it lives.
struct Umask {
    explicit Umask(mode_t mask) : old(::umask(mask)) {}
    ~Umask() { ::umask(old); }
    mode_t old;
};

}  // namespace

// The file says which devices are trusted: 0600 in a 0700 folder whatever the umask, and a
// file or folder of this user that others may use is made private when it is opened.
TEST(SettingsFile, PrivateWhateverTheUmask) {
    for (const mode_t mask : {mode_t(0000), mode_t(0022), mode_t(0077)}) {
        SCOPED_TRACE(mask);
        QTemporaryDir dir;
        const QString path = dir.filePath("config/mavrole/mavrole.conf");
        {
            Umask umask(mask);
            SettingsFile file(path);
            file.set_value("mavrole.device-id", QStringLiteral("one"));
            file.sync();
        }
        EXPECT_EQ(mode_of(path), 0600u);
        EXPECT_EQ(mode_of(dir.filePath("config/mavrole")), 0700u);
        EXPECT_EQ(mode_of(dir.filePath("config")), 0700u);
    }

    QTemporaryDir dir;
    const QString folder = dir.filePath("mavrole");
    const QString path = folder + "/mavrole.conf";
    QDir().mkpath(folder);
    write_file(path, "[General]\nmavrole.device-id=two\n");
    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0755), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0664), 0);
    SettingsFile file(path);
    EXPECT_EQ(file.text("mavrole.device-id"), QStringLiteral("two"));
    EXPECT_EQ(mode_of(folder), 0700u);
    EXPECT_EQ(mode_of(path), 0600u);
}

// A link in the file's place (a dotfile manager's) is followed: the file it leads to is
// read, and replaced by each write in its own folder, the link staying a link. Its folder is
// not the program's and keeps its permissions; the file is made private.
TEST(SettingsFile, LinkedFileIsReadAndWrittenThroughTheLink) {
    QTemporaryDir dir;
    const QString repository = dir.filePath("dotfiles");
    const QString target = repository + "/mavrole.conf";
    const QString path = dir.filePath("config/mavrole/mavrole.conf");
    QDir().mkpath(repository);
    QDir().mkpath(dir.filePath("config/mavrole"));
    ASSERT_EQ(::chmod(QFile::encodeName(repository).constData(), 0755), 0);
    write_file(target, "[General]\nmavrole.device-id=linked\n");
    ASSERT_EQ(::chmod(QFile::encodeName(target).constData(), 0644), 0);
    ASSERT_TRUE(QFile::link(QStringLiteral("../../dotfiles/mavrole.conf"), path));
    {
        SettingsFile file(path);
        EXPECT_TRUE(file.found());
        EXPECT_EQ(file.text("mavrole.device-id"), QStringLiteral("linked"));
        EXPECT_EQ(mode_of(target), 0600u);
        file.set_value("mavrole.settings", QStringLiteral("{}"));
        file.sync();
    }
    EXPECT_TRUE(QFileInfo(path).isSymLink());
    EXPECT_EQ(QFileInfo(path).symLinkTarget(), QFileInfo(target).canonicalFilePath());
    QSettings reader(target, QSettings::IniFormat);
    EXPECT_EQ(reader.value("mavrole.device-id").toString(), QStringLiteral("linked"));
    EXPECT_EQ(reader.value("mavrole.settings").toString(), QStringLiteral("{}"));
    EXPECT_EQ(mode_of(target), 0600u);
    EXPECT_EQ(mode_of(repository), 0755u);
    // Nothing of the write is left beside the file it replaced.
    EXPECT_EQ(
        QDir(repository).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
        QStringList{"mavrole.conf"});
}

// What the link leads to may change while the program runs: a FIFO put there is told as a
// failed write, never opened (which would block the writer for good), and left as it is.
TEST(SettingsFile, FifoPutBehindTheLinkIsNeverOpened) {
    QTemporaryDir dir;
    const QString target = dir.filePath("dotfiles/mavrole.conf");
    const QString path = dir.filePath("mavrole/mavrole.conf");
    QDir().mkpath(dir.filePath("dotfiles"));
    QDir().mkpath(dir.filePath("mavrole"));
    write_file(target, "[General]\nmavrole.device-id=linked\n");
    ASSERT_TRUE(QFile::link(target, path));
    ToldWrites writes;
    SettingsFile file(path);
    writes.observe(file);
    ASSERT_TRUE(QFile::remove(target));
    ASSERT_EQ(::mkfifo(QFile::encodeName(target).constData(), 0600), 0);
    file.set_value("mavrole.settings", QStringLiteral("{}"));
    file.sync();
    const auto told = writes.so_far();
    ASSERT_EQ(told.size(), 1u);
    ASSERT_TRUE(told[0]);
    EXPECT_EQ(told[0]->reason, QStringLiteral("something other than a file stands in its place"));
    struct stat st {};
    ASSERT_EQ(::lstat(QFile::encodeName(target).constData(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    EXPECT_TRUE(QFileInfo(path).isSymLink());
}
