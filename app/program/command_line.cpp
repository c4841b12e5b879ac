#include "program/command_line.h"

#include <cstdio>
#include <string_view>

#include <QCoreApplication>
#include <QLocale>

#include "i18n/catalog.h"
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
        translated(QT_TRANSLATE_NOOP("CommandLine", "用法：%1 [选项]")).arg(QStringLiteral("mavrole")) +
        QStringLiteral("\n\n") +
        translated(QT_TRANSLATE_NOOP(
            "CommandLine", "在同一局域网内的电脑之间共用一套键盘和鼠标，并共享剪贴板和复制的文件。")) +
        QStringLiteral("\n") +
        translated(QT_TRANSLATE_NOOP(
            "CommandLine",
            "不带选项时，在 DISPLAY 所指的 X 显示器上运行，直到会话结束或收到 SIGINT、SIGTERM。")) +
        QStringLiteral("\n\n  --help     ") +
        translated(QT_TRANSLATE_NOOP("CommandLine", "显示此帮助并退出")) + QStringLiteral("\n  --version  ") +
        translated(QT_TRANSLATE_NOOP("CommandLine", "显示版本并退出")) + QStringLiteral("\n\n") +
        translated(QT_TRANSLATE_NOOP("CommandLine", "设置保存在 %1。"))
            .arg(QStringLiteral("$XDG_CONFIG_HOME/mavrole/mavrole.conf")) +
        QStringLiteral("\n");
    std::fputs(help.toLocal8Bit().constData(), stdout);
}

}  // namespace

std::optional<int> answer_command_line(int argc, char **argv) {
    bool help = false;
    bool version = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument(argv[i]);
        if (argument == "--help" || argument == "-h") help = true;
        if (argument == "--version") version = true;
    }
    if (help) {
        print_help(argc, argv);
    } else if (version) {
        std::printf("mavrole %s\n", system_services::short_version().toUtf8().constData());
    } else {
        return std::nullopt;
    }
    return std::fflush(stdout) == 0 ? 0 : 1;
}

}  // namespace app
