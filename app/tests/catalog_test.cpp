#include "i18n/catalog.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QTranslator>
#include <gtest/gtest.h>

TEST(Catalog, BothCatalogsAreBuiltAndLoad) {
    for (const char *name : {"en_US", "ja_JP"}) {
        QTranslator *translator = i18n::install_catalog(QLocale(QString::fromLatin1(name)));
        ASSERT_NE(translator, nullptr) << name << " in " << i18n::catalog_directory().toStdString();
        QCoreApplication::removeTranslator(translator);
        delete translator;
    }
    EXPECT_EQ(i18n::install_catalog(QLocale(QLocale::Chinese, QLocale::China)), nullptr);
}
