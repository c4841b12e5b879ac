#include "system/appcast.h"

#include <QStringList>
#include <QXmlStreamReader>

namespace system_services {
namespace {

std::optional<std::vector<unsigned long>> numbers(const QString &version) {
    const QString text = version.trimmed();
    if (text.isEmpty() || text.size() > 64) return std::nullopt;
    std::vector<unsigned long> out;
    for (const QString &part : text.split(QLatin1Char('.'))) {
        bool ok = false;
        const unsigned long n = part.toULong(&ok);
        // Digits only: no sign, no spaces, nothing after the number.
        if (!ok || part.isEmpty() ||
            !std::all_of(part.begin(), part.end(), [](QChar c) { return c.isDigit(); }))
            return std::nullopt;
        out.push_back(n);
    }
    return out;
}

bool acceptable_link(const QUrl &url) {
    const QString scheme = url.scheme().toLower();
    return url.isValid() && !url.host().isEmpty() &&
           (scheme == QLatin1String("https") || scheme == QLatin1String("http"));
}

}  // namespace

std::optional<int> compare_versions(const QString &a, const QString &b) {
    auto x = numbers(a), y = numbers(b);
    if (!x || !y) return std::nullopt;
    const std::size_t n = std::max(x->size(), y->size());
    x->resize(n, 0);
    y->resize(n, 0);
    if (*x == *y) return 0;
    return *x < *y ? -1 : 1;
}

std::optional<Appcast> read_appcast(const QByteArray &document) {
    QXmlStreamReader xml(document);
    Appcast feed;
    std::optional<Release> item;
    QString text_of;  // the element whose text is being read inside an item
    while (!xml.atEnd()) {
        const auto token = xml.readNext();
        if (token == QXmlStreamReader::StartElement) {
            const QStringView name = xml.name();
            if (name == QLatin1String("item") && xml.namespaceUri().isEmpty()) {
                item.emplace();
            } else if (item && name == QLatin1String("enclosure")) {
                for (const QXmlStreamAttribute &a : xml.attributes())
                    if (a.name() == QLatin1String("shortVersionString") && item->version.isEmpty())
                        item->version = a.value().toString().trimmed();
            } else if (item && name == QLatin1String("shortVersionString")) {
                item->version = xml.readElementText(QXmlStreamReader::SkipChildElements).trimmed();
            } else if (item && name == QLatin1String("link") && xml.namespaceUri().isEmpty()) {
                item->link = QUrl(xml.readElementText(QXmlStreamReader::SkipChildElements).trimmed(),
                                  QUrl::StrictMode);
            }
        } else if (token == QXmlStreamReader::EndElement && item && xml.name() == QLatin1String("item")) {
            if (numbers(item->version) && acceptable_link(item->link))
                feed.releases.push_back(*item);
            else
                ++feed.skipped;
            item.reset();
        }
    }
    if (xml.hasError()) return std::nullopt;
    return feed;
}

std::optional<Release> newest_above(const Appcast &feed, const QString &version) {
    std::optional<Release> best;
    for (const Release &r : feed.releases) {
        const auto above_own = compare_versions(r.version, version);
        if (!above_own || *above_own <= 0) continue;
        if (!best || compare_versions(r.version, best->version).value_or(0) > 0) best = r;
    }
    return best;
}

}  // namespace system_services
