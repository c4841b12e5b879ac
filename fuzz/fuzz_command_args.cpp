// Feeds arbitrary text to the readers of the C interface's JSON and text
// arguments, as the command functions call them (NUL-terminated C strings), and to
// the clipboard reader that a handed-over clipboard text later goes through.
#include <cstddef>
#include <cstdint>
#include <string>

#include "clipboard.h"
#include "ffi_args.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    std::string text(reinterpret_cast<const char *>(data), size);
    const char *arg = text.c_str();
    (void)ffi::displays_arg(arg);
    (void)ffi::offset_arg(arg);
    (void)ffi::side_arg(arg);
    if (auto clip = clipboard::Clipboard::from_json_text(arg)) (void)clip->to_json().dump();
    (void)ffi::addresses_arg(arg);
    (void)ffi::modifier_map_arg(arg);
    return 0;
}
