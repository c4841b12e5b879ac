// The anonymous report that diagnostics upload: the figures with what the program and
// system are (version, operating system, architecture) and an install id that is random
// and forgotten when the user opts out. Its wire form is compact JSON with snake-case keys
// in ascending order.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <QNetworkAccessManager>
#include <QString>
#include <QUrl>

#include "system/diagnostics_figures.h"

namespace system_services::diagnostics {

// What this program and system are, as the report states it.
struct About {
    std::string app;    // the short version, or empty
    std::string build;  // the build number, or empty
    std::string os;     // the running kernel's major and minor version, e.g. "6.1"
    std::string arch;   // "x64" on x86-64, else the processor architecture's name
    static About this_system();
};

struct Report {
    int version = 1;
    std::string install;
    std::string platform = "linux";
    std::string app;
    std::string build;
    std::string os;
    std::string arch;
    std::vector<PeerFigures> peers;
    std::vector<ReasonCount> reasons;
    bool operator==(const Report &) const = default;
};

Report make_report(const Figures &figures, const std::string &install, const About &about);
// The JSON body; none when a number cannot be written (not finite).
std::optional<std::string> encode(const Report &report);

// Posts reports to the endpoint. `done` gets true when the figures are done with (sent,
// refused for good, or not encodable), false when they are to be kept for the next try.
class Uploader {
public:
    static constexpr int timeout_ms = 30000;

    explicit Uploader(QUrl endpoint, int timeout = timeout_ms);
    ~Uploader();
    void post(const Report &report, std::function<void(bool)> done);

private:
    QUrl endpoint_;
    int timeout_;
    std::unique_ptr<QNetworkAccessManager> network_;
};

}  // namespace system_services::diagnostics
