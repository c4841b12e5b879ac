// The command side of core-host: one JSON object per input line names a C
// function of the core and its arguments; the answer is one JSON object.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "mavrole_core.h"

namespace host {

class CommandHost {
public:
    // stop_requested is polled during long operations (whole-file reads).
    CommandHost(QxCore *core, std::function<bool()> stop_requested);
    ~CommandHost();
    CommandHost(const CommandHost &) = delete;
    CommandHost &operator=(const CommandHost &) = delete;

    // Answers one input line; nothing for a blank line. Sets quit when the line
    // asks the host to end.
    std::optional<nlohmann::ordered_json> handle_line(const std::string &line, bool &quit);

    // Closes every lease still held, with the reason "released".
    void close_leases();

private:
    using Json = nlohmann::json;
    using Answer = nlohmann::ordered_json;

    Answer dispatch(const std::string &call, const Json &args, bool &quit);
    Answer open_remote_files(const Json &args);
    Answer lease_read(const Json &args);
    Answer lease_close(const Json &args);
    Answer read_remote_file(const Json &args);
    QxFileLease *lease_argument(const Json &args, int *handle);

    QxCore *core_;
    std::function<bool()> stop_requested_;
    std::map<int, QxFileLease *> leases_;
    int next_lease_ = 1;
};

}  // namespace host
