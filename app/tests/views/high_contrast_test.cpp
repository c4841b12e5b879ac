// A person's own palette reaches the program as it does on a desktop: through the qt6ct
// platform theme (QT_QPA_PLATFORMTHEME=qt6ct) and its configuration under
// XDG_CONFIG_HOME, written here before the application starts; headless (offscreen).
// MAVROLE_TEST_SCHEME picks the person's scheme: "high" (black, white, a yellow
// highlight, the Windows style) is followed instead of the house palette; "ordinary"
// (qt6ct's own "darker" scheme) is not: the house's dark look applies.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLibraryInfo>
#include <QProxyStyle>
#include <QTemporaryDir>

#include "views/style/card.h"
#include "views/style/controls.h"
#include "views/style/palette.h"

namespace {

bool high() { return qEnvironmentVariable("MAVROLE_TEST_SCHEME") == QLatin1String("high"); }

// qt6ct's colour scheme: the 21 colour roles of QPalette in their order.
QString scheme_line(const QStringList &roles) { return roles.join(QStringLiteral(", ")); }

void write_configuration(const QString &home) {
    const QString dir = home + QStringLiteral("/qt6ct");
    QDir().mkpath(dir + QStringLiteral("/colors"));
    QString scheme = dir + QStringLiteral("/colors/high.conf");
    if (high()) {
        // WindowText, Button, Light, Midlight, Dark, Mid, Text, BrightText, ButtonText, Base,
        // Window, Shadow, Highlight, HighlightedText, Link, LinkVisited, AlternateBase,
        // NoRole, ToolTipBase, ToolTipText, PlaceholderText.
        const QString colours = scheme_line(
            {"#ffffffff", "#ff000000", "#ffffffff", "#ffffffff", "#ffffffff", "#ffffffff", "#ffffffff",
             "#ffffffff", "#ffffffff", "#ff000000", "#ff000000", "#ffffffff", "#ffffff00", "#ff000000",
             "#ffffff00", "#ffffff00", "#ff000000", "#ff000000", "#ff000000", "#ffffffff", "#ffffffff"});
        QFile file(scheme);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QStringLiteral("[ColorScheme]\nactive_colors=%1\ninactive_colors=%1\ndisabled_colors=%1\n")
                       .arg(colours)
                       .toUtf8());
    } else {
        scheme = QStringLiteral("/usr/share/qt6ct/colors/darker.conf");
    }
    QFile config(dir + QStringLiteral("/qt6ct.conf"));
    EXPECT_TRUE(config.open(QIODevice::WriteOnly));
    config.write(QStringLiteral("[Appearance]\ncolor_scheme_path=%1\ncustom_palette=true\nstyle=%2\n")
                     .arg(scheme, high() ? QStringLiteral("Windows") : QStringLiteral("Fusion"))
                     .toUtf8());
}

TEST(HighContrast, ThePersonsPaletteIsFollowedOnlyWhenItAsksForContrast) {
    const QPalette desktop = QGuiApplication::palette();
    const QString desktop_style = QApplication::style()->name();
    // The scheme reached Qt (else this test proves nothing).
    ASSERT_EQ(desktop.color(QPalette::Window), high() ? QColor(Qt::black) : QColor(0x22, 0x20, 0x20));
    views::apply_appearance(views::Appearance::system);
    const QPalette shown = QApplication::palette();
    if (high()) {
        for (auto role : {QPalette::Window, QPalette::WindowText, QPalette::Base, QPalette::Text,
                          QPalette::Button, QPalette::ButtonText, QPalette::Highlight,
                          QPalette::HighlightedText, QPalette::PlaceholderText})
            EXPECT_EQ(shown.color(role), desktop.color(role)) << role;
        // The person's style is kept under the house's focus ring.
        auto *style = qobject_cast<QProxyStyle *>(QApplication::style());
        ASSERT_NE(style, nullptr);
        EXPECT_EQ(style->baseStyle()->name(), desktop_style);
        // The house's own controls draw in the person's colours: a switch that is on in
        // yellow, on black.
        QWidget window;
        auto *row = new QHBoxLayout;
        auto *on = new views::Switch(QStringLiteral("Sharing"));
        on->showValue(true);
        row->addWidget(on);
        auto *holder = new QVBoxLayout(&window);
        holder->addWidget(views::card(row));
        window.show();
        QCoreApplication::processEvents();
        const QImage image = on->grab().toImage();
        int yellow = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) yellow += QColor(image.pixel(x, y)) == QColor(Qt::yellow);
        EXPECT_GT(yellow, image.width() * image.height() / 4);
        // A look the person picks in the program's own settings holds over the desktop's.
        views::apply_appearance(views::Appearance::light);
        EXPECT_EQ(QApplication::palette().color(QPalette::Window),
                  views::light_palette().color(QPalette::Window));
    } else {
        EXPECT_EQ(shown.color(QPalette::Window), views::dark_palette().color(QPalette::Window));
        EXPECT_EQ(shown.color(QPalette::Highlight), views::dark_palette().color(QPalette::Highlight));
    }
}

}  // namespace

int main(int argc, char **argv) {
    testing::InitGoogleTest(&argc, argv);
    const QString plugin =
        QLibraryInfo::path(QLibraryInfo::PluginsPath) + QStringLiteral("/platformthemes/libqt6ct.so");
    if (!QFile::exists(plugin)) {
        std::fprintf(stderr, "the qt6ct platform theme is not installed (package qt6ct)\n");
        // In CI a missing package fails; elsewhere the case is skipped (ctest's SKIP_RETURN_CODE).
        return qEnvironmentVariable("CI") == QLatin1String("true") ? 1 : 77;
    }
    QTemporaryDir home;
    if (!home.isValid()) return 2;
    write_configuration(home.path());
    qputenv("XDG_CONFIG_HOME", home.path().toUtf8());
    qputenv("HOME", home.path().toUtf8());
    qputenv("QT_QPA_PLATFORMTHEME", "qt6ct");
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
