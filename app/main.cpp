// The mavrole program: the application from start until "Quit Mavrole" (in the tray menu or
// the main window), the desktop entry's "Quit" action, SIGINT, SIGTERM or the end of the
// session; the model's shutdown runs before it exits. One runs per user: a second start
// hands over to it.
#include <QApplication>

#include "program/application.h"
#include "program/command_line.h"
#include "program/linux_platform.h"
#include "program/single_program.h"

int main(int argc, char *argv[]) {
    if (const auto status = app::answer_command_line(argc, argv)) return *status;
    app::limit_allocator_arenas();
    QApplication application(argc, argv);
    // A second start of this user's program shows the first one's window and ends.
    app::SingleProgram single;
    if (const auto status = single.claim()) return *status;
    app::DesktopProgram program;
    single.activated = [&program] { program.application().mainWindow().present(); };
    single.quit = [] { QCoreApplication::quit(); };
    return application.exec();
}
