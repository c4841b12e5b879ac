// Test helper: rewrites one key of a preferences file as fast as it can, alternating
// between two large values, until it is killed. After its first whole write it prints
// "ready", so that a test kills it mid-write however slowly it started.
#include <cstdio>

#include <QCoreApplication>

#include "platform/preferences/settings_file.h"

int main(int argc, char **argv) {
    QCoreApplication application(argc, argv);
    if (argc < 2) return 2;
    platform::SettingsFile file(QString::fromLocal8Bit(argv[1]));
    const QString a = QStringLiteral("{\"manualAddresses\":[\"%1\"]}").arg(QString(200000, u'a'));
    const QString b = QStringLiteral("{\"manualAddresses\":[\"%1\"]}").arg(QString(300000, u'b'));
    for (unsigned i = 0;; ++i) {
        file.set_value(QStringLiteral("mavrole.settings"), i % 2 ? a : b);
        if (i == 0) {
            file.sync();
            std::puts("ready");
            std::fflush(stdout);
        }
    }
}
