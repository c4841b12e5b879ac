#include "i18n/catalog.h"

#include <QCoreApplication>
#include <QTranslator>
#include <gtest/gtest.h>

TEST(Catalog, LanguageListThenLocaleChoosesTheCatalog) {
    struct Case {
        const char *locale;
        QStringList preferred;
        const char *catalog;  // "": the source texts
    };
    const Case cases[] = {
        {"C", {}, "en"},
        {"POSIX", {}, "en"},
        {"en_US", {}, "en"},
        {"en_GB", {}, "en"},
        {"fr_FR", {}, "en"},
        {"de", {}, "en"},
        {"ja_JP", {}, "ja"},
        {"zh_CN", {}, ""},
        {"zh_TW", {}, ""},
        // The language setting wins over the locale.
        {"zh_CN", {QStringLiteral("en")}, "en"},
        {"C", {QStringLiteral("ja")}, "ja"},
        {"en_US", {QStringLiteral("zh-Hans")}, ""},
        {"ja_JP", {QStringLiteral("en")}, "en"},
        // The first entry naming a language with a catalog decides.
        {"zh_CN", {QStringLiteral("fr"), QStringLiteral("ja")}, "ja"},
        {"zh_CN", {QStringLiteral("fr")}, ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(i18n::catalog_language(QLocale(QString::fromLatin1(c.locale)), c.preferred),
                  QString::fromLatin1(c.catalog))
            << c.locale << " " << c.preferred.join(QLatin1Char(',')).toStdString();
}

TEST(Catalog, EveryLocaleButChineseLoadsACatalog) {
    const QString key = QStringLiteral("对方");  // translated in both catalogs
    struct Case {
        const char *locale;
        QStringList preferred;
        const char *shown;
    };
    const Case cases[] = {
        {"C", {}, "The other device"},
        {"fr_FR", {}, "The other device"},
        {"en_US", {}, "The other device"},
        {"ja_JP", {}, "相手のデバイス"},
        {"C", {QStringLiteral("ja")}, "相手のデバイス"},
    };
    for (const auto &c : cases) {
        QTranslator *translator = i18n::install_catalog(QLocale(QString::fromLatin1(c.locale)), c.preferred);
        ASSERT_NE(translator, nullptr) << c.locale << " in " << i18n::catalog_directory().toStdString();
        EXPECT_EQ(QCoreApplication::translate("model::AppModel", "对方"), QString::fromUtf8(c.shown))
            << c.locale;
        QCoreApplication::removeTranslator(translator);
        delete translator;
    }
    EXPECT_EQ(i18n::install_catalog(QLocale(QLocale::Chinese, QLocale::China)), nullptr);
    EXPECT_EQ(i18n::install_catalog(QLocale(QStringLiteral("en_US")), {QStringLiteral("zh-Hans")}), nullptr);
    EXPECT_EQ(QCoreApplication::translate("model::AppModel", "对方"), key);
}
