#include "bridge/catalog.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QTranslator>
#include <gtest/gtest.h>

TEST(Catalog, BothCatalogsAreBuiltAndLoad) {
    for (const char *name : {"en_US", "ja_JP"}) {
        QTranslator *translator = bridge::install_catalog(QLocale(QString::fromLatin1(name)));
        ASSERT_NE(translator, nullptr) << name << " in " << bridge::catalog_directory().toStdString();
        QCoreApplication::removeTranslator(translator);
        delete translator;
    }
    EXPECT_EQ(bridge::install_catalog(QLocale(QLocale::Chinese, QLocale::China)), nullptr);
}
