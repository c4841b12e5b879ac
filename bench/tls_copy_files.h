// The two ends of tls_copy's stream of files. Each file is framed as
//   u32 path length, relative path ("/"-separated), u64 size, the bytes
// (integers little-endian); a path length of 0 ends the stream.
#pragma once

#include <gnutls/gnutls.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "result.h"

namespace tls_copy {

inline constexpr std::size_t buffer_size = 64 * 1024;

struct SourceFile {
    std::filesystem::path path;
    std::string relative;  // starts with the name of the copied file or folder, as with cp -r
    std::uint64_t size = 0;
};

struct Totals {
    std::uint64_t bytes = 0;
    std::uint64_t files = 0;
};

// The regular files of `source` (a file or a folder), in walk order.
Result<std::vector<SourceFile>> list_sources(const std::filesystem::path &source);

Result<Totals> send_files(gnutls_session_t session, const std::vector<SourceFile> &files);

// Writes every file below `destination`; with `sync`, each is fsynced before it is closed.
Result<Totals> receive_files(gnutls_session_t session, const std::filesystem::path &destination, bool sync);

}  // namespace tls_copy
