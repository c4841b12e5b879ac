// The clipboard bridge on a private Xvfb, with xclip as the other program.
#include "clipboard/clipboard_bridge.h"
#include "cliptypes/file_lists.h"
#include "mavrole_test/xvfb.h"

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QImage>
#include <QMimeData>
#include <QProcess>
#include <QRandomGenerator>
#include <QTest>
#include <gtest/gtest.h>

namespace {

using clipboard::ClipboardBridge;
using clipboard::ClipboardItem;

QByteArray png_of(int w, int h, bool noise) {
    QImage image(w, h, QImage::Format_ARGB32);
    image.fill(Qt::darkCyan);
    if (noise) {
        auto *rng = QRandomGenerator::global();
        for (int y = 0; y < h; ++y) {
            auto *line = reinterpret_cast<quint32 *>(image.scanLine(y));
            for (int x = 0; x < w; ++x) line[x] = rng->generate();
        }
    }
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return out;
}

// Runs xclip while this program's event loop goes on (it may own the selection).
QByteArray xclip(const QStringList &args, const QByteArray &input = {}) {
    QProcess p;
    p.start(QStringLiteral("xclip"),
            QStringList{QStringLiteral("-selection"), QStringLiteral("clipboard")} + args);
    if (!p.waitForStarted(5000)) return {};
    if (!input.isNull()) {
        p.write(input);
        p.closeWriteChannel();
    }
    (void)QTest::qWaitFor([&] { return p.state() == QProcess::NotRunning; }, 10000);
    return p.readAllStandardOutput();
}

void copy_elsewhere(const char *target, const QByteArray &bytes) {
    xclip({QStringLiteral("-t"), QString::fromLatin1(target), QStringLiteral("-i")}, bytes);
}

const ClipboardItem *find(const std::vector<ClipboardItem> &items, const std::string &mime) {
    for (const auto &i : items)
        if (i.mime == mime) return &i;
    return nullptr;
}

class Clipboard : public ::testing::Test {
protected:
    void SetUp() override {
        bridge = std::make_unique<ClipboardBridge>(QGuiApplication::clipboard());
        bridge->did_change = [this](std::vector<ClipboardItem> items) {
            reports.push_back(std::move(items));
        };
    }
    // Waits for a report after the one counted so far.
    bool next_report(std::size_t seen, int ms = 5000) {
        return QTest::qWaitFor([&] { return reports.size() > seen; }, ms);
    }
    std::unique_ptr<ClipboardBridge> bridge;
    std::vector<std::vector<ClipboardItem>> reports;
};

TEST_F(Clipboard, ReadsWhatAnotherProgramCopiedByteForByte) {
    const QByteArray image = png_of(64, 48, true);
    const QByteArray binary("\x00\x01\xFF\xFEmixed", 9);
    // Far above what one X request carries: the owner hands it over piece by piece.
    QByteArray large(3 << 20, '\0');
    for (qsizetype i = 0; i < large.size(); ++i) large[i] = static_cast<char>((i * 2654435761u) >> 13);
    struct Case {
        const char *target;
        QByteArray bytes;
        std::string mime;
    } cases[] = {
        {"UTF8_STRING", QByteArray("grüße, 世界"), clipboard::text_utf8},
        {"text/html", QByteArray("<b>bold</b> &amp; <i>more</i>"), clipboard::html_utf8},
        {"image/png", image, clipboard::png},
        {"application/x-mavrole-test", binary, "application/x-mavrole-test"},
        {"application/x-mavrole-large", large, "application/x-mavrole-large"},
    };
    bridge->start();
    for (const auto &c : cases) {
        copy_elsewhere(c.target, c.bytes);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !reports.empty() && find(reports.back(), c.mime); }, 5000))
            << c.target;
        const auto *item = find(reports.back(), c.mime);
        EXPECT_EQ(item->data, c.bytes) << c.target;
    }
}

TEST_F(Clipboard, ConcealedClipboardIsReportedEmpty) {
    bridge->start();
    ASSERT_TRUE(next_report(0));  // the start-up report
    auto *data = new QMimeData;
    data->setText(QStringLiteral("hunter2"));
    data->setData(QLatin1String(clipboard::concealed_type), "secret");
    QGuiApplication::clipboard()->setMimeData(data, QClipboard::Clipboard);
    std::size_t seen = reports.size();
    ASSERT_TRUE(next_report(seen));
    EXPECT_TRUE(reports.back().empty());
}

TEST_F(Clipboard, WritesAPeersClipboardForOtherPrograms) {
    bridge->start();
    ASSERT_TRUE(next_report(0));
    const QByteArray image = png_of(32, 32, true);
    const QByteArray text("héllo from a peer");
    const QByteArray html("<p>peer</p>");
    bridge->write({{clipboard::png, image},
                   {clipboard::html_utf8, html},
                   {clipboard::text_utf8, text},
                   {"application/x-mavrole-test", QByteArray("\x01\x02", 2)},
                   {clipboard::uri_list, QByteArray("file:///etc/passwd")}});
    const QByteArray targets = xclip({QStringLiteral("-o"), QStringLiteral("-t"), QStringLiteral("TARGETS")});
    for (const char *t :
         {"UTF8_STRING", "text/plain;charset=utf-8", "text/html", "image/png", "application/x-mavrole-test"})
        EXPECT_TRUE(targets.split('\n').contains(QByteArray(t))) << t << " in " << targets.toStdString();
    EXPECT_FALSE(
        targets.split('\n').contains(QByteArray("text/uri-list")));  // a peer's files are no local files
    EXPECT_EQ(xclip({QStringLiteral("-o"), QStringLiteral("-t"), QStringLiteral("UTF8_STRING")}), text);
    EXPECT_EQ(xclip({QStringLiteral("-o"), QStringLiteral("-t"), QStringLiteral("text/plain;charset=utf-8")}),
              text);
    EXPECT_EQ(xclip({QStringLiteral("-o"), QStringLiteral("-t"), QStringLiteral("image/png")}), image);
    EXPECT_EQ(xclip({QStringLiteral("-o"), QStringLiteral("-t"), QStringLiteral("text/html")}), html);
    // Our own write is not reported back.
    std::size_t seen = reports.size();
    EXPECT_FALSE(next_report(seen, 700));

    // Nothing writable: the clipboard stays as it was.
    long count = bridge->change_count();
    bridge->write(
        {{"application/x-mavrole-files", QByteArray("{}")}, {clipboard::uri_list, QByteArray("file:///x")}});
    EXPECT_EQ(bridge->change_count(), count);
    EXPECT_EQ(xclip({QStringLiteral("-o"), QStringLiteral("-t"), QStringLiteral("UTF8_STRING")}), text);
}

TEST_F(Clipboard, APeersFileListsNeverReachTheDesktop) {
    bridge->start();
    ASSERT_TRUE(next_report(0));
    // Each type that names files as written, in capitals, with a parameter, and with blanks.
    const QByteArray listed("copy\nfile:///etc/passwd");
    std::vector<ClipboardItem> items{{clipboard::text_utf8, QByteArray("shown")}}, lists;
    for (std::string_view type : cliptypes::file_list_types()) {
        const QString t = QString::fromLatin1(type.data(), type.size());
        for (const QString &spelling : {t, t.toUpper(), t + QStringLiteral(";charset=utf-8"),
                                        QStringLiteral(" ") + t.toUpper() + QStringLiteral(" ; x=y")})
            lists.push_back({spelling.toStdString(), listed});
    }
    items.insert(items.end(), lists.begin(), lists.end());
    bridge->write(items);
    const QByteArray targets = xclip({QStringLiteral("-o"), QStringLiteral("-t"), QStringLiteral("TARGETS")});
    ASSERT_TRUE(targets.split('\n').contains(QByteArray("UTF8_STRING"))) << targets.toStdString();
    for (const QByteArray &target : targets.split('\n'))
        EXPECT_FALSE(cliptypes::names_files(target.toStdString())) << target.toStdString();
    EXPECT_EQ(xclip({QStringLiteral("-o"), QStringLiteral("-t"), QStringLiteral("UTF8_STRING")}),
              QByteArray("shown"));

    // Lists alone leave the clipboard as it was.
    const long count = bridge->change_count();
    bridge->write(lists);
    EXPECT_EQ(bridge->change_count(), count);
    EXPECT_EQ(xclip({QStringLiteral("-o"), QStringLiteral("-t"), QStringLiteral("UTF8_STRING")}),
              QByteArray("shown"));
}

TEST_F(Clipboard, FilesOnlyWhenNothingWasCopiedSince) {
    bridge->start();
    long count = bridge->clear();
    EXPECT_TRUE(bridge->write_files({QStringLiteral("/tmp/a b.txt")}, count));
    EXPECT_EQ(xclip({QStringLiteral("-o"), QStringLiteral("-t"), QStringLiteral("text/uri-list")}).trimmed(),
              QByteArray("file:///tmp/a%20b.txt"));
    // Emptied while we own it: the X server's later news of that is not a change by someone else.
    count = bridge->clear();
    EXPECT_TRUE(
        xclip({QStringLiteral("-o"), QStringLiteral("-t"), QStringLiteral("text/uri-list")}).isEmpty());
    QTest::qWait(300);
    EXPECT_TRUE(bridge->write_files({QStringLiteral("/tmp/c")}, count));
    count = bridge->clear();
    copy_elsewhere("UTF8_STRING", "the user's own");
    (void)QTest::qWaitFor([&] { return bridge->change_count() != count; }, 5000);
    EXPECT_FALSE(bridge->write_files({QStringLiteral("/tmp/a")}, count));
    EXPECT_EQ(xclip({QStringLiteral("-o"), QStringLiteral("-t"), QStringLiteral("UTF8_STRING")}),
              QByteArray("the user's own"));
}

TEST(ClipboardItems, LimitsAndOrder) {
    using clipboard::Snapshot;
    // Files: URLs and names, nothing else.
    Snapshot files;
    files.files = {QUrl::fromLocalFile(QStringLiteral("/tmp/a.txt")),
                   QUrl::fromLocalFile(QStringLiteral("/tmp/b c"))};
    files.text = QStringLiteral("ignored");
    auto items = clipboard::items_from(files);
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].data, QByteArray("file:///tmp/a.txt\r\nfile:///tmp/b%20c"));
    EXPECT_EQ(items[1].data, QByteArray("a.txt\nb c"));

    // Exactly at the total limit all stay; one byte more drops the first.
    Snapshot s;
    s.others = {{"application/x-a", QByteArray(1000, 'a')}};
    s.text = QString(clipboard::total_limit - 1000, QLatin1Char('t'));
    qsizetype too_large = -1;
    EXPECT_EQ(clipboard::items_from(s, &too_large).size(), 2u);
    EXPECT_EQ(too_large, 0);
    s.others[0].second.append('a');
    items = clipboard::items_from(s, &too_large);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].mime, clipboard::text_utf8);
    EXPECT_EQ(too_large, 0);  // something is shared
    s.text->append(QLatin1Char('t'));
    s.text->append(QString(2000, QLatin1Char('t')));
    EXPECT_TRUE(clipboard::items_from(s, &too_large).empty());
    // Told with the size of what was left out last: the text, not the whole.
    EXPECT_EQ(too_large, clipboard::total_limit - 1000 + 2001);
    // An empty clipboard is not too large.
    EXPECT_TRUE(clipboard::items_from(Snapshot{}, &too_large).empty());
    EXPECT_EQ(too_large, 0);

    // UTF-16 HTML becomes UTF-8; UTF-8 HTML passes unchanged.
    Snapshot h;
    const QString html = QStringLiteral("<b>ü</b>");
    h.html = QByteArray(reinterpret_cast<const char *>(html.utf16()), html.size() * 2);
    EXPECT_EQ(clipboard::items_from(h).at(0).data, html.toUtf8());
    h.html = html.toUtf8();
    EXPECT_EQ(clipboard::items_from(h).at(0).data, html.toUtf8());

    // At most 16 types; the text is always among them.
    Snapshot many;
    for (int i = 0; i < 30; ++i)
        many.others.emplace_back("application/x-" + std::to_string(i), QByteArray("x"));
    many.text = QStringLiteral("t");
    items = clipboard::items_from(many);
    EXPECT_EQ(items.size(), clipboard::max_items);
    EXPECT_EQ(items.back().mime, clipboard::text_utf8);
}

TEST(ClipboardItems, AnImageOverTheLimitIsShrunk) {
    const QByteArray fits(clipboard::image_limit, 'p');  // not decoded when it fits
    EXPECT_EQ(clipboard::fitting(fits, clipboard::image_limit), fits);
    const QByteArray big = png_of(1800, 1800, true);  // noise: about 13 MB as PNG
    ASSERT_GT(big.size(), clipboard::image_limit);
    auto fitted = clipboard::fitting(big, clipboard::image_limit);
    ASSERT_TRUE(fitted);
    QImage smaller = QImage::fromData(*fitted);
    EXPECT_EQ(smaller.width(), 900);
    EXPECT_FALSE(clipboard::fitting(QByteArray(clipboard::image_limit + 1, 'x'), clipboard::image_limit));
}

}  // namespace

int main(int argc, char **argv) {
    testing::InitGoogleTest(&argc, argv);
    if (testing::GTEST_FLAG(list_tests)) return RUN_ALL_TESTS();
    mavrole_test::Xvfb xvfb;
    if (!xvfb.ok()) {
        std::fprintf(stderr, "Xvfb did not start\n");
        return 1;
    }
    qputenv("DISPLAY", QByteArray::fromStdString(xvfb.display()));
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
