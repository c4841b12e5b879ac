// One program per user. The program owns its application id on the session bus and answers
// org.freedesktop.Application there, so that a second start (from the menu, a terminal or
// the desktop entry through D-Bus activation) shows and raises the first one's main window
// and ends, instead of starting a second core and a second tray icon. The desktop entry's
// "Quit" action (and `mavrole --quit`) reaches the running program the same way. A lock in the user's
// runtime folder covers a start that reaches another bus or none: what a start cleans
// (the files socket, the clips, the local copies) never belongs to a running program.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <functional>
#include <optional>
#include <string>

namespace app {

inline constexpr const char *application_id = "com.mavrole.Mavrole";
inline constexpr const char *application_path = "/com/mavrole/Mavrole";

// The desktop entry's action that ends the running program.
inline constexpr const char *quit_action = "quit";

// Where the lock lives: the private runtime folder, else the private cache folder; none
// when neither can be had.
std::optional<std::string> program_lock_path();

class SingleProgram : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Application")
public:
    explicit SingleProgram(QObject *parent = nullptr);
    ~SingleProgram() override;
    SingleProgram(const SingleProgram &) = delete;
    SingleProgram &operator=(const SingleProgram &) = delete;

    // Makes this process the user's program: nothing when it now is. Otherwise the exit
    // status of this start, after asking the running program to show its main window (0),
    // or after saying why it could not (1).
    std::optional<int> claim();

    // Shows and raises the main window; set once the window exists.
    std::function<void()> activated;
    // Ends the program (the desktop entry's "Quit" action); run after the call is answered.
    std::function<void()> quit;

    // org.freedesktop.Application (the names are the interface's).
public Q_SLOTS:
    Q_SCRIPTABLE void Activate(const QVariantMap &platform_data);
    Q_SCRIPTABLE void Open(const QStringList &uris, const QVariantMap &platform_data);
    Q_SCRIPTABLE void ActivateAction(const QString &action_name, const QVariantList &parameter,
                                     const QVariantMap &platform_data);

private:
    // Asks the program that owns the name to show its window; answers the exit status.
    int handOver();
    // Takes the user's lock; false when another program holds it (said on standard error).
    bool lock();

    int lock_ = -1;
};

// `mavrole --quit`: asks the user's running program on the session bus to quit (never
// starting one) and waits until it has ended. Answers the exit status: 0 when it ended or
// none was running, 1 when it could not be reached or did not end. Needs a QCoreApplication.
int quit_running_program();

}  // namespace app
