#include "i18n/catalog.h"

#include <QCoreApplication>
#include <QTranslator>
#include <gtest/gtest.h>

TEST(Catalog, LanguageListThenLocaleChoosesTheCatalog) {
    struct Case {
        const char *locale;
        QStringList preferred;
        const char *catalog;
    };
    const Case cases[] = {
        {"C", {}, "en"},
        {"POSIX", {}, "en"},
        {"en_US", {}, "en"},
        {"en_GB", {}, "en"},
        {"fr_FR", {}, "en"},
        {"de", {}, "en"},
        {"ja_JP", {}, "ja"},
        {"zh_CN", {}, "zh_CN"},
        {"zh_TW", {}, "zh_CN"},
        // The language setting wins over the locale.
        {"zh_CN", {QStringLiteral("en")}, "en"},
        {"C", {QStringLiteral("ja")}, "ja"},
        {"en_US", {QStringLiteral("zh-Hans")}, "zh_CN"},
        {"ja_JP", {QStringLiteral("en")}, "en"},
        // The first entry naming a language with a catalog decides.
        {"zh_CN", {QStringLiteral("fr"), QStringLiteral("ja")}, "ja"},
        {"zh_CN", {QStringLiteral("fr")}, "zh_CN"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(i18n::catalog_language(QLocale(QString::fromLatin1(c.locale)), c.preferred),
                  QString::fromLatin1(c.catalog))
            << c.locale << " " << c.preferred.join(QLatin1Char(',')).toStdString();
}

TEST(Catalog, EveryLocaleLoadsACatalog) {
    const QString key = QStringLiteral("The other device");
    struct Case {
        const char *locale;
        QStringList preferred;
        const char *shown;
    };
    const Case cases[] = {
        // English reads the source texts through a catalog of plural forms only.
        {"C", {}, "The other device"},
        {"fr_FR", {}, "The other device"},
        {"en_US", {}, "The other device"},
        {"ja_JP", {}, "相手のデバイス"},
        {"C", {QStringLiteral("ja")}, "相手のデバイス"},
        {"zh_CN", {}, "对方"},
        {"zh_TW", {}, "对方"},
        {"en_US", {QStringLiteral("zh-Hans")}, "对方"},
    };
    for (const auto &c : cases) {
        QTranslator *translator = i18n::install_catalog(QLocale(QString::fromLatin1(c.locale)), c.preferred);
        ASSERT_NE(translator, nullptr) << c.locale << " in " << i18n::catalog_directory().toStdString();
        EXPECT_EQ(QCoreApplication::translate("model::AppModel", "The other device"),
                  QString::fromUtf8(c.shown))
            << c.locale;
        QCoreApplication::removeTranslator(translator);
        delete translator;
    }
    EXPECT_EQ(i18n::install_catalog(QString()), nullptr);
    EXPECT_EQ(QCoreApplication::translate("model::AppModel", "The other device"), key);
}

TEST(Catalog, EnglishCountsInTheSingularAndThePlural) {
    QTranslator *translator = i18n::install_catalog(QStringLiteral("en"));
    ASSERT_NE(translator, nullptr);
    struct Case {
        const char *context, *source;
        int n;
        const char *shown;
    };
    const Case cases[] = {
        {"ManualAddress", "At most %n addresses can be added", 1, "At most 1 address can be added"},
        {"ManualAddress", "At most %n addresses can be added", 32, "At most 32 addresses can be added"},
        {"model::AppModel", "%1 wants to send %n files", 1, "%1 wants to send 1 file"},
        {"model::AppModel", "%1 wants to send %n files", 2, "%1 wants to send 2 files"},
        {"model::AppModel", "%1 copied %n files", 1, "%1 copied 1 file"},
        {"model::AppModel", "%1 copied %n files", 0, "%1 copied 0 files"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(QCoreApplication::translate(c.context, c.source, nullptr, c.n), QString::fromUtf8(c.shown))
            << c.source << " " << c.n;
    QCoreApplication::removeTranslator(translator);
    delete translator;
}
