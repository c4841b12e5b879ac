// One received file being written under a hidden temporary name inside the download
// folder, then given a visible name that no existing file has.
//
// Every step works relative to open folder handles: folders are created and entered
// without following links, the temporary file is created exclusively, and the final
// rename never replaces a file, so a received file cannot overwrite anything or land
// outside the download folder, even when links or files appear meanwhile.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "result.h"

namespace files {

// The components of a relative "/"-separated path, or "unsafe file name" when one is
// empty, "." or ".." or holds a NUL: nothing that could name the folder itself or a parent.
Result<std::vector<std::string>> relative_components(const std::string &relative);

// Creates the folder `relative` (a sanitized path) and its missing ancestors below
// `root`, entering each without following links.
Status create_folders(const std::filesystem::path &root, const std::string &relative);

// Removes `root` and every folder below it that holds nothing else, without following
// links; files, and the folders holding them, stay. Nothing happens to a file or a link.
void remove_empty_folders(const std::filesystem::path &root);

// Removes the partial files that writers left in `root` and the folders below it when
// their process ended without cleaning up (killed, crashed). Only regular files with the
// writers' own hidden names that no running writer holds; links are never followed.
void remove_stale_partials(const std::filesystem::path &root);

class FileWriter {
public:
    // Creates the folders of `relative` (a sanitized path) below `root`, then the
    // temporary file "." + name + "." + nonce in hex + ".partial" next to where the
    // file is meant to end up.
    static Result<FileWriter> create(const std::filesystem::path &root, const std::string &relative,
                                     std::uint64_t announced_size, std::uint64_t nonce);

    FileWriter(FileWriter &&other) noexcept;
    FileWriter &operator=(FileWriter &&other) noexcept;
    FileWriter(const FileWriter &) = delete;
    FileWriter &operator=(const FileWriter &) = delete;
    // An unfinished file is closed and its temporary file removed.
    ~FileWriter();

    // Appends all bytes; refuses to go past the announced size.
    Status write(const std::uint8_t *data, std::size_t length);
    // Syncs, closes and renames the temporary file to a free name; answers that name.
    // On failure (other than an already finished writer) no temporary file is left.
    Result<std::filesystem::path> finish();

    const std::filesystem::path &final_path() const { return final_path_; }
    const std::filesystem::path &temporary_path() const { return temporary_path_; }
    std::uint64_t announced_size() const { return announced_size_; }
    std::uint64_t written() const { return written_; }
    bool is_open() const { return file_ >= 0; }

private:
    FileWriter() = default;
    void discard();
    void release();

    std::filesystem::path final_path_;
    std::filesystem::path temporary_path_;
    std::string final_name_;      // inside folder_
    std::string temporary_name_;  // inside folder_
    std::uint64_t announced_size_ = 0;
    std::uint64_t written_ = 0;
    int folder_ = -1;
    int file_ = -1;
};

}  // namespace files
