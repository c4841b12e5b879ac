// A fresh folder for one test, removed with everything in it afterwards; and whole files
// written and read in one call.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace mavrole_test {

class TempDir {
public:
    // The folder is made in the system's temporary folder as "<prefix>-XXXXXX".
    explicit TempDir(const std::string &prefix = "mavrole-test") {
        std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
        // Left empty when the folder could not be made.
        if (const char *made = ::mkdtemp(pattern.data())) path_ = made;
    }
    ~TempDir() {
        std::error_code ec;
        if (!path_.empty()) std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;

    const std::filesystem::path &path() const { return path_; }
    // The path as text, for interfaces that take strings.
    std::string str() const { return path_.string(); }

private:
    std::filesystem::path path_;
};

// Writes the bytes as the whole file, making its folders first.
inline void write_file(const std::filesystem::path &path, const std::string &bytes) {
    if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// The whole file's bytes (empty when it cannot be read).
inline std::string read_file(const std::filesystem::path &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace mavrole_test
