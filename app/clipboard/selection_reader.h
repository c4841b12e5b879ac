// Reads one type of the X CLIPBOARD selection on the calling thread, over an X connection
// of its own. QClipboard reads on the main thread and waits there until the owner has
// handed everything over, which for an 8 MiB image from another program takes tens of
// milliseconds in which no input is read or replayed; the large types are read here, on
// the clipboard's serial queue, instead.
#pragma once

#include <QByteArray>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct xcb_connection_t;

namespace clipboard {

class SelectionReader {
public:
    // A connection to the display named by DISPLAY; nullptr when there is none.
    static std::unique_ptr<SelectionReader> open();
    ~SelectionReader();
    SelectionReader(const SelectionReader &) = delete;
    SelectionReader &operator=(const SelectionReader &) = delete;

    // The bytes the owner gives for `type` (an X target such as "image/png"), also when
    // they come in pieces; nothing when it refuses, has gone or does not finish in time.
    std::optional<QByteArray> read(const std::string &type, std::chrono::milliseconds limit);
    // The types (X targets) the owner offers, in its order; nothing when there is no owner
    // or it does not answer in time.
    std::optional<std::vector<std::string>> targets(std::chrono::milliseconds limit);

private:
    SelectionReader() = default;
    std::uint32_t atom(const std::string &name);

    xcb_connection_t *connection_ = nullptr;
    std::uint32_t window_ = 0;
    std::uint32_t clipboard_ = 0;
    std::uint32_t property_ = 0;
    std::uint32_t incr_ = 0;
};

}  // namespace clipboard
