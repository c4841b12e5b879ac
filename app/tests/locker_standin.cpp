// A screen locker that tries once, as GNOME Shell's does, for the tests: on logind's
// PrepareForSleep(true) (the lid closed), on its session's Lock signal and on a Lock call of
// org.gnome.ScreenSaver on the session bus, it maps a window over the screen and tries once to
// grab the keyboard and pointer there. While unlocked it holds a delay lock on sleep
// ("GNOME needs to lock the screen"), and it lets go of it only once locked; locked, it sets
// the session's LockedHint and turns active (ActiveChanged), and answers the Lock calls.
// logind is asked on $DBUS_SYSTEM_BUS_ADDRESS (the logind stand-in), for the session
// $XDG_SESSION_ID ("auto" without one). Prints:
//   {"event":"locked","by":"sleep"|"logind"|"screen_saver"}
//   {"event":"lock_failed","by":..,"keyboard":STATUS,"pointer":STATUS}
//   {"event":"key_press","keysym":..}               typed into it while locked
// With --every-name it also owns the other screen savers' names (org.freedesktop.ScreenSaver,
// MATE's, Cinnamon's, Xfce's, org.kde.screensaver, org.kde.ksmserver) and takes their Lock,
// with or without an interface, at each object the desktops use.
// Reads {"cmd":"unlock"} on standard input: the grabs go, the window is unmapped, LockedHint
// turns false and the delay lock is taken again; answers {"unlocked":true}. Prints
// {"ready": true} once it watches and holds its delay lock.
#include <unistd.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDBusUnixFileDescriptor>
#include <QDBusVirtualObject>
#include <QObject>
#include <QSocketNotifier>

// Qt before Xlib: Xlib's macros (Status, Bool, None) break Qt's headers.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdlib>
#include <iostream>
#include <memory>
#include <vector>

#include <nlohmann/json.hpp>

#include "command_lines.h"
#include "grab_text.h"

namespace {

void print(const nlohmann::json &line) { std::cout << line.dump() << std::endl; }

const QString logind = QStringLiteral("org.freedesktop.login1");
const QString manager_path = QStringLiteral("/org/freedesktop/login1");
const QString manager_interface = QStringLiteral("org.freedesktop.login1.Manager");
const QString session_interface = QStringLiteral("org.freedesktop.login1.Session");

class Locker : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.gnome.ScreenSaver")
public:
    Locker(Display *dpy, QDBusConnection system) : dpy_(dpy), system_(system) {
        Screen *s = DefaultScreenOfDisplay(dpy_);
        XSetWindowAttributes attributes{};
        attributes.override_redirect = True;
        attributes.background_pixel = BlackPixelOfScreen(s);
        attributes.event_mask = KeyPressMask;
        window_ = XCreateWindow(dpy_, DefaultRootWindow(dpy_), 0, 0, WidthOfScreen(s), HeightOfScreen(s), 0,
                                CopyFromParent, InputOutput, CopyFromParent,
                                CWOverrideRedirect | CWBackPixel | CWEventMask, &attributes);
        XFlush(dpy_);
        x_ = std::make_unique<QSocketNotifier>(ConnectionNumber(dpy_), QSocketNotifier::Read);
        connect(x_.get(), &QSocketNotifier::activated, this, [this] { read_x(); });
    }

    bool watch() {
        const char *id = std::getenv("XDG_SESSION_ID");
        QDBusReply<QDBusObjectPath> session =
            system_.call(QDBusMessage::createMethodCall(logind, manager_path, manager_interface,
                                                        QStringLiteral("GetSession"))
                         << QString::fromLatin1(id && *id ? id : "auto"));
        if (!session.isValid()) return false;
        session_ = session.value().path();
        return system_.connect(logind, manager_path, manager_interface, QStringLiteral("PrepareForSleep"),
                               this, SLOT(prepare_for_sleep(bool))) &&
               system_.connect(logind, session_, session_interface, QStringLiteral("Lock"), this,
                               SLOT(logind_lock())) &&
               inhibit();
    }

    void unlock() {
        if (locked_) {
            XUngrabKeyboard(dpy_, CurrentTime);
            XUngrabPointer(dpy_, CurrentTime);
            XUnmapWindow(dpy_, window_);
            XSync(dpy_, False);
            locked_ = false;
            set_locked_hint(false);
            emit ActiveChanged(false);
        }
        inhibit();
        print({{"unlocked", true}});
    }

    // A Lock call: answered once the screen is locked, as GNOME Shell answers.
    void lock_call(const QDBusMessage &call) {
        if (locked_) {
            QDBusConnection::sessionBus().send(call.createReply());
            return;
        }
        waiting_.push_back(call);
        try_lock("screen_saver");
    }
    bool active() const { return locked_; }

signals:
    void ActiveChanged(bool active);

public slots:
    void Lock() {
        setDelayedReply(true);
        lock_call(message());
    }
    bool GetActive() { return locked_; }

private slots:
    void prepare_for_sleep(bool sleeping) {
        if (sleeping) try_lock("sleep");
    }
    void logind_lock() { try_lock("logind"); }

private:
    bool inhibit() {
        if (lock_) return true;
        QDBusReply<QDBusUnixFileDescriptor> fd = system_.call(
            QDBusMessage::createMethodCall(logind, manager_path, manager_interface, QStringLiteral("Inhibit"))
            << QStringLiteral("sleep") << QStringLiteral("locker stand-in")
            << QStringLiteral("GNOME needs to lock the screen") << QStringLiteral("delay"));
        if (!fd.isValid()) return false;
        lock_ = std::make_unique<QDBusUnixFileDescriptor>(fd.value());
        return true;
    }

    // Answered before the delay lock goes, as GNOME Shell marks the session locked first.
    void set_locked_hint(bool locked) {
        system_.call(QDBusMessage::createMethodCall(logind, session_, session_interface,
                                                    QStringLiteral("SetLockedHint"))
                     << locked);
    }

    // One try, as a shell that finds the keyboard taken gives up.
    void try_lock(const char *by) {
        if (locked_) return;
        XMapRaised(dpy_, window_);
        XSync(dpy_, False);
        const int k = XGrabKeyboard(dpy_, window_, False, GrabModeAsync, GrabModeAsync, CurrentTime);
        const int p = XGrabPointer(dpy_, window_, False, ButtonPressMask, GrabModeAsync, GrabModeAsync,
                                   window_, None, CurrentTime);
        if (k != GrabSuccess || p != GrabSuccess) {
            if (k == GrabSuccess) XUngrabKeyboard(dpy_, CurrentTime);
            if (p == GrabSuccess) XUngrabPointer(dpy_, CurrentTime);
            XUnmapWindow(dpy_, window_);
            XSync(dpy_, False);
            print({{"event", "lock_failed"},
                   {"by", by},
                   {"keyboard", grab_text(k)},
                   {"pointer", grab_text(p)}});
            return;
        }
        locked_ = true;
        print({{"event", "locked"}, {"by", by}});
        set_locked_hint(true);
        lock_.reset();  // the sleep may come now
        emit ActiveChanged(true);
        for (const QDBusMessage &m : std::exchange(waiting_, {}))
            QDBusConnection::sessionBus().send(m.createReply());
    }

    void read_x() {
        while (XPending(dpy_)) {
            XEvent e;
            XNextEvent(dpy_, &e);
            if (e.type != KeyPress) continue;
            char text[16] = {};
            KeySym sym = NoSymbol;
            XLookupString(&e.xkey, text, sizeof text, &sym, nullptr);
            const char *name = XKeysymToString(sym);
            print({{"event", "key_press"}, {"keysym", name ? name : ""}});
        }
    }

    Display *dpy_;
    QDBusConnection system_;
    QString session_;
    Window window_ = 0;
    std::unique_ptr<QSocketNotifier> x_;
    std::unique_ptr<QDBusUnixFileDescriptor> lock_;
    std::vector<QDBusMessage> waiting_;
    bool locked_ = false;
};

// The other screen savers' objects: Lock (with their interface or none) and GetActive.
class EveryName : public QDBusVirtualObject {
public:
    explicit EveryName(Locker &locker) : locker_(locker) {}

    QString introspect(const QString &) const override {
        return QStringLiteral("<interface name=\"org.freedesktop.ScreenSaver\"><method name=\"Lock\"/>"
                              "<method name=\"GetActive\"><arg type=\"b\" direction=\"out\"/></method>"
                              "</interface>");
    }

    bool handleMessage(const QDBusMessage &m, const QDBusConnection &connection) override {
        if (m.type() != QDBusMessage::MethodCallMessage) return false;
        if (m.member() == QLatin1String("Lock")) {
            locker_.lock_call(m);
            return true;
        }
        if (m.member() == QLatin1String("GetActive")) {
            connection.send(m.createReply(locker_.active()));
            return true;
        }
        return false;
    }

private:
    Locker &locker_;
};

bool own_every_name(QDBusConnection session, EveryName &objects) {
    for (const char *path : {"/ScreenSaver", "/org/freedesktop/ScreenSaver", "/org/mate/ScreenSaver",
                             "/org/cinnamon/ScreenSaver", "/org/xfce/ScreenSaver"})
        if (!session.registerVirtualObject(QString::fromLatin1(path), &objects)) return false;
    for (const char *name :
         {"org.freedesktop.ScreenSaver", "org.mate.ScreenSaver", "org.cinnamon.ScreenSaver",
          "org.xfce.ScreenSaver", "org.kde.screensaver", "org.kde.ksmserver"})
        if (!session.registerService(QString::fromLatin1(name))) return false;
    return true;
}

}  // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    Display *dpy = XOpenDisplay(nullptr);
    if (!dpy) {
        std::cerr << "locker-standin: cannot open the display" << std::endl;
        return 1;
    }
    Locker locker(dpy, QDBusConnection::systemBus());
    QDBusConnection session = QDBusConnection::sessionBus();
    if (!locker.watch() ||
        !session.registerObject(QStringLiteral("/org/gnome/ScreenSaver"), &locker,
                                QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals) ||
        !session.registerService(QStringLiteral("org.gnome.ScreenSaver"))) {
        std::cerr << "locker-standin: cannot watch logind or register on the session bus" << std::endl;
        return 1;
    }
    EveryName every_name(locker);
    if (app.arguments().contains(QStringLiteral("--every-name")) && !own_every_name(session, every_name)) {
        std::cerr << "locker-standin: cannot watch logind or register on the session bus" << std::endl;
        return 1;
    }
    CommandLines commands([&](const nlohmann::json &c) {
        if (c.is_object() && c.value("cmd", "") == "unlock") locker.unlock();
    });
    print({{"ready", true}});
    const int status = app.exec();
    XCloseDisplay(dpy);
    return status;
}

// Xlib's Bool would stand in for QMetaType::Bool there.
#undef Bool
#include "locker_standin.moc"
