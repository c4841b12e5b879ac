#include "bridge/events.h"
#include "bridge/reasons.h"
#include "i18n/catalog.h"

#include <QCoreApplication>
#include <QStringList>
#include <QTranslator>
#include <gtest/gtest.h>

using namespace bridge;

TEST(CoreReason, CodesRoundTripInDeclarationOrder) {
    const auto &all = all_core_reasons();
    ASSERT_EQ(all.size(), 52u);
    EXPECT_EQ(all.front(), CoreReason::localRequest);
    EXPECT_EQ(all.back(), CoreReason::other);
    for (auto r : all) EXPECT_EQ(reason_from_code(reason_code_text(r)), r) << reason_code_text(r);
    EXPECT_EQ(reason_from_code("Heartbeat_Timeout"), std::nullopt);
    EXPECT_EQ(reason_from_event_code("brand_new"), CoreReason::other);
    EXPECT_EQ(reason_code_text(CoreReason::takenOverByAnotherDevice), "taken_over_by_another_device");
}

TEST(PeerPlacement, CataloguesTranslateEveryEdge) {
    const auto edges = [] {
        QStringList out;
        for (auto p : {PeerPlacement::left, PeerPlacement::right, PeerPlacement::top, PeerPlacement::bottom,
                       PeerPlacement::chained})
            out << edge_description(p);
        return out;
    };
    EXPECT_EQ(edge_description(PeerPlacement::disabled), QString());
    const QStringList keys = edges();
    for (const char *locale : {"zh_CN", "ja_JP"}) {
        QTranslator *translator = i18n::install_catalog(QLocale(QString::fromLatin1(locale)));
        ASSERT_NE(translator, nullptr);
        const QStringList translated = edges();
        for (qsizetype i = 0; i < keys.size(); ++i)
            EXPECT_NE(translated[i], keys[i]) << locale << " lacks " << keys[i].toStdString();
        QCoreApplication::removeTranslator(translator);
        delete translator;
    }
}
