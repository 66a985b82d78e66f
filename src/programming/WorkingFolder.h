#pragma once
#include <cstdint>
#include <filesystem>
#include <string_view>
#include <vector>

namespace isp {

/// What became of a file asked for by name.
struct FolderFile {
    enum class Status : std::uint8_t { Loaded, TooLarge, NotFound };
    Status status = Status::NotFound;
    std::uint64_t size = 0;         ///< the file's size; 0 when it was not found
    std::vector<std::uint8_t> data; ///< the whole file when loaded; empty otherwise
};

/// Whether `name` can name a file of the folder itself: not empty, and without a slash, a
/// backslash, a colon or two dots in a row, so a request can reach nothing outside the folder
/// (no parent, no subfolder, no drive or device name).
bool namesFolderFile(std::string_view name);

/// The one folder the expander file server reads from. The folder is fixed when the server
/// starts (a setting, or the process's working directory); requests only name files in it.
class WorkingFolder {
public:
    /// An empty path is the process's working directory.
    explicit WorkingFolder(std::filesystem::path folder) : folder_(std::move(folder)) {}

    /// Reads the regular file `name` whole when it holds at most `limit` bytes. A name that
    /// `namesFolderFile` refuses, a missing or unreadable file, anything that is not a regular
    /// file and a symbolic link that leads out of the folder count as not found; a larger file
    /// is reported with its size, unread.
    [[nodiscard]] FolderFile load(std::string_view name, std::uint64_t limit) const;

private:
    std::filesystem::path folder_;
};

} // namespace isp
