// The mavrole program: the application from start until "退出 Mavrole" in the tray menu,
// SIGINT, SIGTERM or the end of the session; the model's shutdown runs before it exits.
#include <QApplication>

#include "app/application.h"
#include "app/command_line.h"
#include "app/linux_platform.h"

int main(int argc, char *argv[]) {
    if (const auto status = app::answer_command_line(argc, argv)) return *status;
    app::limit_allocator_arenas();
    QApplication application(argc, argv);
    app::DesktopProgram program;
    return application.exec();
}
