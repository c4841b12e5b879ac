// Preferences damaged on disk: the damaged file is kept beside the new one, every key that
// still reads stays in force, and the user is told once.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include <nlohmann/json.hpp>

#include "fake_core.h"
#include "log_lines.h"
#include "model/app_model.h"
#include "model/store_keys.h"
#include "platform/autostart/sim_autostart.h"
#include "platform/displays/sim_displays.h"
#include "platform/network_path/sim_network_path.h"
#include "platform/preferences/settings_file.h"
#include "platform/sleep_wake/sim_sleep_wake.h"

using namespace model;

namespace {

const std::string fp_a(64, 'a'), fp_b(64, 'b');
const QString device = QStringLiteral("2d1c6a4e-5a55-4b0c-9f57-54f0d2a2c2a1");

// One start of the model on the preferences file, as the program starts it.
struct Start {
    platform::SettingsFile defaults;
    platform::SimAutostart login;
    platform::SimNetworkPath path;
    platform::SimSleepWake sleep;
    platform::SimDisplays displays;
    AppModel model;

    explicit Start(const QString &file)
        : defaults(file),
          model(Platform{defaults, login, path, sleep, displays, [] { return true; }, QStringLiteral("test"),
                         &fake_core::api()}) {}
    std::string device_id() const {
        return nlohmann::json::parse(fake_core::state().last_config.value())["device_id"];
    }
};

QByteArray read_file(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The preferences as the program writes them, with two paired devices.
QByteArray whole_file(const QString &path) {
    {
        platform::SettingsFile file(path);
        file.set_value(keys::deviceID, device);
        file.set_value(keys::settings, QStringLiteral(R"({"sharing":false,"clipboard":true})"));
        file.set_value(keys::knownPeers,
                       QStringLiteral(R"([{"id":"a","name":"A","address":"10.0.0.1","port":1},)"
                                      R"({"id":"b","name":"B","address":"10.0.0.2","port":2}])"));
        file.set_value(keys::placements,
                       QStringLiteral(R"([{"peer_id":"a","offset":{"x":1920,"y":0},"updated_ms":1}])"));
        file.set_value(keys::trustedPeers,
                       QString::fromStdString(R"([{"peer_id":"a","fingerprint":")" + fp_a +
                                              R"("},{"peer_id":"b","fingerprint":")" + fp_b + R"("}])"));
    }
    return read_file(path);
}

QStringList kept_beside(const QString &path) {
    const QFileInfo info(path);
    return QDir(info.absolutePath())
        .entryList({info.fileName() + QStringLiteral(".damaged-*")}, QDir::AllEntries | QDir::System);
}

struct Case {
    const char *name;
    // Puts the damage in place of a whole file (given as its text); answers the bytes that
    // must be kept beside it (none for a directory).
    std::function<QByteArray(const QString &path, const QByteArray &whole)> damage;
    bool whole;                // nothing could be read: the program starts anew
    std::size_t trusted_left;  // paired devices still in force
};

void write(const QString &path, const QByteArray &bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

}  // namespace

TEST(DamagedPreferences, KeptBesideReadableKeysSurviveAndTheUserIsToldOnce) {
    const std::vector<Case> cases{
        {"garbage",
         [](const QString &path, const QByteArray &) {
             QByteArray junk;
             for (int i = 0; i < 4096; ++i) junk.append(char((i * 7919) % 251));
             write(path, junk);
             return junk;
         },
         true, 0},
        {"empty",
         [](const QString &path, const QByteArray &) {
             write(path, {});
             return QByteArray();
         },
         true, 0},
        {"directory",
         [](const QString &path, const QByteArray &) {
             QFile::remove(path);
             QDir().mkpath(path);
             write(path + "/inside", "kept");
             return QByteArray();
         },
         true, 0},
        // Cut inside the placements: the device id and the known devices come before it.
        {"truncated file",
         [](const QString &path, const QByteArray &whole) {
             const QByteArray cut = whole.left(whole.indexOf("mavrole.placements") + 40);
             write(path, cut);
             return cut;
         },
         false, 0},
        // Cut inside the second paired device: the first one still pairs.
        {"truncated trusted peers",
         [](const QString &path, const QByteArray &whole) {
             const QByteArray cut = whole.left(whole.indexOf(QByteArray::fromStdString(fp_b)) + 10);
             write(path, cut);
             return cut;
         },
         false, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        fake_core::reset();
        QTemporaryDir dir;
        const QString path = dir.filePath("mavrole/mavrole.conf");
        QDir().mkpath(dir.filePath("mavrole"));
        const QByteArray expected_copy = c.damage(path, whole_file(path));
        std::string first_id;
        {
            Start start(path);
            first_id = start.device_id();
            ASSERT_EQ(start.model.notices().size(), 1u);
            const AppNotice &notice = start.model.notices().front();
            const QStringList kept = kept_beside(path);
            ASSERT_EQ(kept.size(), 1) << kept.join(' ').toStdString();
            const QString copy = dir.filePath("mavrole/" + kept.front());
            EXPECT_TRUE(notice.detail.contains(copy)) << notice.detail.toStdString();
            if (c.name == std::string("directory"))
                EXPECT_EQ(read_file(copy + "/inside"), "kept");
            else
                EXPECT_EQ(read_file(copy), expected_copy);
            EXPECT_EQ(start.model.trustedPeers().size(), c.trusted_left);
            // Each case loses (or may have lost) a pairing, and says so.
            EXPECT_TRUE(notice.detail.contains(QStringLiteral("paired again")))
                << notice.detail.toStdString();
            if (c.whole) {
                EXPECT_NE(first_id, device.toStdString());
                EXPECT_FALSE(start.model.settings().diagnostics);
                EXPECT_TRUE(start.model.knownPeers().empty());
            } else {
                // Every key that still reads is in force.
                EXPECT_EQ(first_id, device.toStdString());
                EXPECT_EQ(start.model.knownPeers().size(), 2u);
                if (c.trusted_left) {
                    EXPECT_TRUE(start.model.trustedPeers().count("a"));
                    EXPECT_FALSE(start.model.settings().sharing);
                    EXPECT_EQ(start.model.placements().size(), 1u);
                    EXPECT_TRUE(notice.detail.contains(QStringLiteral("1"))) << notice.detail.toStdString();
                }
            }
            start.defaults.sync();
        }
        // The file the first start left reads whole: nothing more is kept, nothing is said,
        // and what the first start kept is still in force.
        fake_core::reset();
        {
            Start again(path);
            EXPECT_TRUE(again.model.notices().empty());
            EXPECT_EQ(kept_beside(path).size(), 1);
            EXPECT_EQ(again.device_id(), first_id);
            EXPECT_EQ(again.model.trustedPeers().size(), c.trusted_left);
        }
    }
}

// A FIFO in the file's place would block a reader for good: it is moved aside unread.
TEST(DamagedPreferences, FifoInPlaceDoesNotBlockTheStart) {
    fake_core::reset();
    QTemporaryDir dir;
    const QString path = dir.filePath("mavrole.conf");
    ASSERT_EQ(::mkfifo(path.toLocal8Bit().constData(), 0600), 0);
    Start start(path);
    ASSERT_EQ(start.model.notices().size(), 1u);
    ASSERT_EQ(kept_beside(path).size(), 1);
    start.defaults.sync();
    EXPECT_TRUE(QFileInfo(path).isFile());
    EXPECT_TRUE(read_file(path).contains("mavrole.device-id="));
}

// Something in the file's place that this program never writes is moved aside as it is,
// without a byte of it read: a file larger than any it writes (reading it held the start
// for seconds), and a link that leads nowhere, in a loop or to something other than a
// regular file (a FIFO would block the start for good). Nothing of it is in force: the
// device id is new.
TEST(DamagedPreferences, HostileFileInPlaceIsKeptAsideUnread) {
    struct Hostile {
        const char *name;
        std::function<void(const QString &path, const QString &elsewhere)> make;
    };
    const Hostile cases[] = {
        {"200 MB file",
         [](const QString &path, const QString &) {
             whole_file(path);  // whole keys first: parsed, they would be in force
             ASSERT_EQ(::truncate(path.toLocal8Bit().constData(), 200 << 20), 0);
         }},
        {"link to a 200 MB file",
         [](const QString &path, const QString &elsewhere) {
             whole_file(elsewhere);
             ASSERT_EQ(::truncate(elsewhere.toLocal8Bit().constData(), 200 << 20), 0);
             ASSERT_TRUE(QFile::link(elsewhere, path));
         }},
        {"link loop", [](const QString &path, const QString &) { ASSERT_TRUE(QFile::link(path, path)); }},
        {"link to nothing",
         [](const QString &path, const QString &elsewhere) { ASSERT_TRUE(QFile::link(elsewhere, path)); }},
        {"link to a FIFO",
         [](const QString &path, const QString &elsewhere) {
             ASSERT_EQ(::mkfifo(elsewhere.toLocal8Bit().constData(), 0600), 0);
             ASSERT_TRUE(QFile::link(elsewhere, path));
         }},
        {"link to a folder",
         [](const QString &path, const QString &elsewhere) {
             ASSERT_TRUE(QDir().mkpath(elsewhere));
             ASSERT_TRUE(QFile::link(elsewhere, path));
         }},
    };
    for (const Hostile &c : cases) {
        SCOPED_TRACE(c.name);
        fake_core::reset();
        QTemporaryDir dir;
        const QString path = dir.filePath("mavrole/mavrole.conf");
        const QString elsewhere = dir.filePath("elsewhere.conf");
        QDir().mkpath(dir.filePath("mavrole"));
        c.make(path, elsewhere);
        struct stat target_before {};
        const bool target = ::lstat(elsewhere.toLocal8Bit().constData(), &target_before) == 0;
        struct stat before {};
        ASSERT_EQ(::lstat(path.toLocal8Bit().constData(), &before), 0);

        Start start(path);
        EXPECT_NE(start.device_id(), device.toStdString());
        ASSERT_EQ(start.model.notices().size(), 1u);
        EXPECT_EQ(start.model.notices().front().title,
                  QStringLiteral("The preferences could not be read; Mavrole started afresh"));
        const QStringList kept = kept_beside(path);
        ASSERT_EQ(kept.size(), 1);
        struct stat moved {};
        ASSERT_EQ(::lstat(dir.filePath("mavrole/" + kept.front()).toLocal8Bit().constData(), &moved), 0);
        EXPECT_EQ(moved.st_ino, before.st_ino);
        EXPECT_EQ(moved.st_mode, before.st_mode);
        // What a link led to is left alone; the new preferences are a file of their own.
        if (target) {
            struct stat target_after {};
            ASSERT_EQ(::lstat(elsewhere.toLocal8Bit().constData(), &target_after), 0);
            EXPECT_EQ(target_after.st_ino, target_before.st_ino);
            EXPECT_EQ(target_after.st_size, target_before.st_size);
            EXPECT_EQ(target_after.st_mode, target_before.st_mode);
        }
        start.defaults.sync();
        struct stat now {};
        ASSERT_EQ(::lstat(path.toLocal8Bit().constData(), &now), 0);
        EXPECT_TRUE(S_ISREG(now.st_mode));
        EXPECT_LT(now.st_size, 4096);
    }
}

// Preferences kept as a link to a file elsewhere (as dotfile managers keep them) are read
// through the link, and written to the file it leads to: the device id and the pairings
// stay from one start to the next, and the link stays a link.
TEST(DamagedPreferences, LinkedPreferencesAreReadAndWrittenThroughTheLink) {
    fake_core::reset();
    QTemporaryDir dir;
    const QString path = dir.filePath("mavrole/mavrole.conf");
    const QString elsewhere = dir.filePath("dotfiles/mavrole.conf");
    QDir().mkpath(dir.filePath("mavrole"));
    QDir().mkpath(dir.filePath("dotfiles"));
    whole_file(elsewhere);
    ASSERT_TRUE(QFile::link(QStringLiteral("../dotfiles/mavrole.conf"), path));
    for (int start_number = 1; start_number <= 2; ++start_number) {
        SCOPED_TRACE(start_number);
        fake_core::reset();
        Start start(path);
        EXPECT_EQ(start.device_id(), device.toStdString());
        EXPECT_EQ(start.model.trustedPeers().size(), 2u);
        EXPECT_TRUE(start.model.notices().empty());
        EXPECT_FALSE(start.model.settings().sharing);
        if (start_number == 1) {
            AppSettings changed = start.model.settings();
            changed.lockSync = true;
            start.model.updateSettings(changed);
        } else {
            EXPECT_TRUE(start.model.settings().lockSync);
        }
        start.defaults.sync();
        EXPECT_TRUE(QFileInfo(path).isSymLink());
        EXPECT_TRUE(kept_beside(path).isEmpty());
        EXPECT_TRUE(read_file(elsewhere).contains("lockSync")) << read_file(elsewhere).constData();
    }
}

// A notice is shown until dismissed, once however often it is raised, and a restart of
// the core keeps it.
TEST(DamagedPreferences, NoticesStayUntilDismissed) {
    fake_core::reset();
    QTemporaryDir dir;
    Start start(dir.filePath("mavrole.conf"));
    EXPECT_TRUE(start.model.notices().empty());
    start.model.addNotice({QStringLiteral("t"), QStringLiteral("d")});
    start.model.addNotice({QStringLiteral("t"), QStringLiteral("d")});
    start.model.addNotice({QStringLiteral("u"), QString()});
    start.model.startCore();
    ASSERT_EQ(start.model.notices().size(), 2u);
    start.model.dismissNotice(0);
    ASSERT_EQ(start.model.notices().size(), 1u);
    EXPECT_EQ(start.model.notices().front().title, QStringLiteral("u"));
    start.model.dismissNotice(5);
    EXPECT_EQ(start.model.notices().size(), 1u);
}

namespace {

// The warnings logged.
bool warnings_only(QtMsgType type, const char *) { return type == QtWarningMsg; }

// The writer's reports reach the model through its event loop.
void settle(Start &start) {
    start.defaults.sync();
    QCoreApplication::processEvents();
}

}  // namespace

// Preferences that cannot be written are told once, with the reason, while the program
// keeps the changes in force; once a write reaches the disk again the notice goes, and
// nothing claims positions are saved while they are not.
TEST(DamagedPreferences, UnwritablePreferencesAreToldOnceAndTakenBackWhenWritten) {
    fake_core::reset();
    QTemporaryDir dir;
    // A file where the folder should be: nothing can be written, whoever runs the test.
    const QString folder = dir.filePath("mavrole");
    write(folder, "in the way");
    const QString path = folder + "/mavrole.conf";
    LogLines warnings(warnings_only);
    Start start(path);  // writes the new device id at once
    start.model.setLastError(AppModel::permissionNeeded());
    settle(start);
    ASSERT_EQ(start.model.notices().size(), 1u);
    const AppNotice notice = start.model.notices().front();
    EXPECT_EQ(notice.title, QStringLiteral("Changes to the preferences cannot be saved"));
    EXPECT_TRUE(notice.detail.contains(path + QStringLiteral(" failed: Not a directory")))
        << notice.detail.toStdString();
    EXPECT_EQ(start.model.lastError(), start.model.inputAccessHint());
    EXPECT_NE(start.model.lastError(), AppModel::permissionNeeded());

    // Another change fails too: it is in force, and nothing more is said.
    AppSettings next = start.model.settings();
    next.sharing = false;
    start.model.updateSettings(next);
    settle(start);
    EXPECT_FALSE(start.model.settings().sharing);
    EXPECT_EQ(start.model.notices(), std::vector<AppNotice>{notice});
    const QStringList told = warnings.lines().filter(QStringLiteral("could not be written"));
    ASSERT_EQ(told.size(), 1) << warnings.lines().join('\n').toStdString();
    EXPECT_TRUE(told.front().contains(path) && told.front().contains(QStringLiteral("Not a directory")))
        << told.front().toStdString();

    // Writable again: the next change is written with the ones that failed, and the
    // notice and the hint say so no more.
    ASSERT_TRUE(QFile::remove(folder));
    ASSERT_TRUE(QDir().mkpath(folder));
    next.clipboard = true;
    start.model.updateSettings(next);
    settle(start);
    EXPECT_TRUE(start.model.notices().empty());
    EXPECT_EQ(start.model.lastError(), AppModel::permissionNeeded());
    QSettings reader(path, QSettings::IniFormat);
    EXPECT_EQ(reader.value(keys::deviceID).toString().toStdString(), start.device_id());
    const auto stored = nlohmann::json::parse(reader.value(keys::settings).toString().toStdString());
    EXPECT_FALSE(stored["sharing"]);
    EXPECT_TRUE(stored["clipboard"]);
}

// A list of unpaired devices that is not a list, not text, or longer than this program ever
// writes is kept aside and told like every other key, and what reads of it is written back.
TEST(DamagedPreferences, UnpairedPeersOfTheWrongFormAreKeptAsideAndTold) {
    std::string many = "[";
    for (int i = 0; i < 100000; ++i)
        many += (i ? ",{\"peer_id\":\"p" : "{\"peer_id\":\"p") + std::to_string(i) + "\",\"by_peer\":true}";
    many += "]";
    struct Form {
        const char *name;
        QVariant value;
        std::size_t read;  // devices in force
    };
    const Form forms[] = {
        {"an object", QStringLiteral(R"({"peer_id":"a","by_peer":true})"), 0},
        {"a number", QStringLiteral("5"), 0},
        {"not text", QStringList{QStringLiteral("a"), QStringLiteral("b")}, 0},
        {"100,000 devices", QString::fromStdString(many), max_unpaired_peers},
    };
    for (const Form &form : forms) {
        SCOPED_TRACE(form.name);
        fake_core::reset();
        QTemporaryDir dir;
        const QString path = dir.filePath("mavrole/mavrole.conf");
        {
            platform::SettingsFile file(path);
            file.set_value(keys::deviceID, device);
            file.set_value(keys::trustedPeers, QStringLiteral("[]"));
            file.set_value(keys::unpairedPeers, form.value);
        }
        const QByteArray before = read_file(path);
        {
            Start start(path);
            ASSERT_EQ(start.model.notices().size(), 1u);
            const AppNotice &notice = start.model.notices().front();
            EXPECT_EQ(notice.title, QStringLiteral("Some preferences could not be read"));
            EXPECT_TRUE(notice.detail.contains(QStringLiteral("whose pairing ended")))
                << notice.detail.toStdString();
            const QStringList kept = kept_beside(path);
            ASSERT_EQ(kept.size(), 1);
            EXPECT_EQ(read_file(dir.filePath("mavrole/" + kept.front())), before);
            EXPECT_EQ(start.model.unpairedPeers().size(), form.read);
            EXPECT_EQ(start.device_id(), device.toStdString());
            start.defaults.sync();
        }
        fake_core::reset();
        Start again(path);
        EXPECT_TRUE(again.model.notices().empty());
        EXPECT_EQ(again.model.unpairedPeers().size(), form.read);
    }
}

// Changes that could not be saved are tried once more as the program ends, since the disk
// may have room again; only a loss is told then (for a desktop notification), with the reason.
TEST(DamagedPreferences, UnsavedChangesAreTriedAtTheEndAndALossIsTold) {
    for (const bool room_at_end : {true, false}) {
        SCOPED_TRACE(room_at_end);
        fake_core::reset();
        QTemporaryDir dir;
        const QString folder = dir.filePath("mavrole");
        write(folder, "in the way");
        const QString path = folder + "/mavrole.conf";
        Start start(path);
        std::vector<AppNotice> unsaved, lost;
        QObject::connect(&start.model, &AppModel::preferencesUnsaved,
                         [&](const AppNotice &notice) { unsaved.push_back(notice); });
        QObject::connect(&start.model, &AppModel::preferencesLost,
                         [&](const AppNotice &notice) { lost.push_back(notice); });
        settle(start);
        AppSettings next = start.model.settings();
        next.sharing = false;
        start.model.updateSettings(next);
        settle(start);
        ASSERT_EQ(unsaved.size(), 1u);
        EXPECT_EQ(unsaved.front(), start.model.notices().front());

        if (room_at_end) {
            ASSERT_TRUE(QFile::remove(folder));
            ASSERT_TRUE(QDir().mkpath(folder));
        }
        start.model.shutdown();
        if (room_at_end) {
            EXPECT_TRUE(lost.empty());
            QSettings reader(path, QSettings::IniFormat);
            EXPECT_FALSE(
                nlohmann::json::parse(reader.value(keys::settings).toString().toStdString())["sharing"]);
            EXPECT_EQ(reader.value(keys::deviceID).toString().toStdString(), start.device_id());
        } else {
            ASSERT_EQ(lost.size(), 1u);
            EXPECT_EQ(lost.front().title, QStringLiteral("Changes to the preferences were not saved"));
            EXPECT_TRUE(lost.front().detail.contains(path + QStringLiteral(" failed: Not a directory")))
                << lost.front().detail.toStdString();
        }
    }
}
