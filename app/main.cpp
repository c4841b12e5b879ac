#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("mavrole"));
    QApplication::setOrganizationName(QStringLiteral("mavrole"));
    QApplication::setQuitOnLastWindowClosed(false);
    return 0;
}
