#include "system/diagnostics_report.h"

#include <cmath>

#include <QLoggingCategory>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSysInfo>

#include "system/version.h"

namespace system_services::diagnostics {

Q_LOGGING_CATEGORY(diagnostics_log, "mavrole.diagnostics", QtInfoMsg)

namespace {

using Json = nlohmann::json;

// Numbers as JSON writes them: whole values without a fraction; none when not finite.
std::optional<Json> number(double v) {
    if (!std::isfinite(v)) return std::nullopt;
    constexpr double exact = 9007199254740992.0;  // 2^53: every whole number up to it is exact
    if (v == std::floor(v) && std::fabs(v) <= exact) return Json(static_cast<std::int64_t>(v));
    return Json(v);
}

}  // namespace

About About::this_system() {
    About a;
    a.app = short_version().toStdString();
    a.build = build_number().toStdString();
    // "6.1.0-18-amd64" reads 6.1.
    const QStringList parts = QSysInfo::kernelVersion().split(QLatin1Char('.'));
    auto digits = [](const QString &s) {
        QString out;
        for (QChar c : s) {
            if (!c.isDigit()) break;
            out += c;
        }
        return out;
    };
    if (parts.size() >= 2 && !digits(parts[0]).isEmpty())
        a.os = (digits(parts[0]) + QLatin1Char('.') +
                (digits(parts[1]).isEmpty() ? QStringLiteral("0") : digits(parts[1])))
                   .toStdString();
    const QString cpu = QSysInfo::currentCpuArchitecture();
    a.arch = cpu == QLatin1String("x86_64") ? "x64" : cpu.toStdString();
    return a;
}

Report make_report(const Figures &figures, const std::string &install, const About &about) {
    Report r;
    r.install = install;
    r.app = about.app;
    r.build = about.build;
    r.os = about.os;
    r.arch = about.arch;
    r.peers = figures.peers;
    r.reasons = figures.reasons;
    return r;
}

std::optional<std::string> encode(const Report &report) {
    // An object's keys come out in ascending order.
    Json peers = Json::array();
    for (const PeerFigures &p : report.peers) {
        Json entry{{"platform", p.platform}};
        for (const Counter &c : counters) {
            auto n = number(p.*c.field);
            if (!n) return std::nullopt;
            entry[c.reported] = *n;
        }
        peers.push_back(std::move(entry));
    }
    Json reasons = Json::array();
    for (const ReasonCount &r : report.reasons) {
        auto count = number(r.count);
        if (!count) return std::nullopt;
        reasons.push_back({{"event", r.event}, {"code", r.code}, {"peer", r.peer}, {"count", *count}});
    }
    const Json body{
        {"version", report.version}, {"install", report.install}, {"platform", report.platform},
        {"app", report.app},         {"build", report.build},     {"os", report.os},
        {"arch", report.arch},       {"peers", std::move(peers)}, {"reasons", std::move(reasons)}};
    return body.dump(-1, ' ', false, Json::error_handler_t::replace);
}

Uploader::Uploader(QUrl endpoint, int timeout)
    : endpoint_(std::move(endpoint)),
      timeout_(timeout),
      network_(std::make_unique<QNetworkAccessManager>()) {}

Uploader::~Uploader() = default;

void Uploader::post(const Report &report, std::function<void(bool)> done) {
    const std::optional<std::string> body = encode(report);
    if (!body) {
        done(true);  // never encodable: dropped
        return;
    }
    QNetworkRequest request(endpoint_);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    request.setTransferTimeout(timeout_);
    QNetworkReply *reply = network_->post(request, QByteArray::fromStdString(*body));
    QObject::connect(reply, &QNetworkReply::finished, network_.get(), [reply, done = std::move(done)] {
        reply->deleteLater();
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (!status.isValid() && reply->error() != QNetworkReply::NoError) {
            qCWarning(diagnostics_log, "diagnostics not sent: %s", qPrintable(reply->errorString()));
            done(false);
            return;
        }
        const int code = status.isValid() ? status.toInt() : 0;
        if (code >= 200 && code <= 299) {
            done(true);
            return;
        }
        // A client error will not go away by sending the same figures again; a server's may.
        qCWarning(diagnostics_log, "diagnostics refused: %d", code);
        done(code < 500);
    });
}

}  // namespace system_services::diagnostics
