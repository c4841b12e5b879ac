#include "program/command_line.h"

#include <cstdio>
#include <string_view>

#include <QCoreApplication>
#include <QLocale>

#include "i18n/catalog.h"
#include "program/single_program.h"
#include "system/version.h"

namespace app {
namespace {

void print_help(int argc, char **argv) {
    // Only for the catalog: a core application needs no display.
    QCoreApplication application(argc, argv);
    i18n::install_catalog(QLocale::system());
    // The texts are marked for lupdate in the "CommandLine" context.
    const auto translated = [](const char *text) { return QCoreApplication::translate("CommandLine", text); };
    const QString help =
        translated(QT_TRANSLATE_NOOP("CommandLine", "Usage: %1 [option]")).arg(QStringLiteral("mavrole")) +
        QStringLiteral("\n\n") +
        translated(QT_TRANSLATE_NOOP("CommandLine", "Shares one keyboard and mouse, the clipboard and copied "
                                                    "files between the computers on one local network.")) +
        QStringLiteral("\n") +
        translated(QT_TRANSLATE_NOOP("CommandLine",
                                     "Without an option it runs on the X display named by DISPLAY "
                                     "until the session ends or it receives SIGINT or SIGTERM.")) +
        QStringLiteral("\n\n  --help     ") +
        translated(QT_TRANSLATE_NOOP("CommandLine", "show this help and exit")) +
        QStringLiteral("\n  --version  ") +
        translated(QT_TRANSLATE_NOOP("CommandLine", "show the version and exit")) +
        QStringLiteral("\n  --quit     ") +
        translated(
            QT_TRANSLATE_NOOP("CommandLine", "ask the running program to quit and wait until it has ended")) +
        QStringLiteral("\n\n") +
        translated(QT_TRANSLATE_NOOP("CommandLine", "Settings are kept in %1."))
            .arg(QStringLiteral("$XDG_CONFIG_HOME/mavrole/mavrole.conf")) +
        QStringLiteral("\n");
    std::fputs(help.toLocal8Bit().constData(), stdout);
}

}  // namespace

std::optional<int> answer_command_line(int argc, char **argv) {
    bool help = false;
    bool version = false;
    bool quit = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument(argv[i]);
        if (argument == "--help" || argument == "-h") help = true;
        if (argument == "--version") version = true;
        if (argument == "--quit") quit = true;
    }
    if (help) {
        print_help(argc, argv);
    } else if (version) {
        std::printf("mavrole %s\n", system_services::full_version().toUtf8().constData());
    } else if (quit) {
        // The session bus needs an application object, not a display.
        QCoreApplication application(argc, argv);
        return quit_running_program();
    } else {
        return std::nullopt;
    }
    return std::fflush(stdout) == 0 ? 0 : 1;
}

}  // namespace app
