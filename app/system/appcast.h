// The update feed: an RSS document whose items each announce one release, with the
// release's version and the page that describes it:
//
//   <rss xmlns:mv="..."><channel>
//     <item><title>Mavrole 1.2</title>
//       <mv:shortVersionString>1.2</mv:shortVersionString>
//       <link>https://example.org/mavrole/1.2</link></item>
//   </channel></rss>
//
// The version may also stand as a shortVersionString attribute of the item's <enclosure>.
// Nothing in the feed is downloaded or run: the newest release is only offered as a link.
#pragma once

#include <optional>
#include <vector>

#include <QByteArray>
#include <QString>
#include <QUrl>

namespace system_services {

struct Release {
    QString version;  // dotted numbers, e.g. "1.2.0"
    QUrl link;        // an https (or http) page
    bool operator==(const Release &) const = default;
};

struct Appcast {
    std::vector<Release> releases;  // the items that are whole, in feed order
    int skipped = 0;                // items without a readable version or an http(s) link
};

// None when the document is not well-formed XML.
std::optional<Appcast> read_appcast(const QByteArray &document);

// Compares dotted version numbers ("1.2" equals "1.2.0"); none when either is not one.
std::optional<int> compare_versions(const QString &a, const QString &b);

// The newest release above the version given, or none.
std::optional<Release> newest_above(const Appcast &feed, const QString &version);

}  // namespace system_services
