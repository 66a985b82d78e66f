#include "programming/WorkingFolder.h"

#include <fstream>
#include <system_error>

namespace isp {

bool namesFolderFile(std::string_view name) {
    return !name.empty() && name.find_first_of("/\\:") == std::string_view::npos &&
           name.find("..") == std::string_view::npos;
}

FolderFile WorkingFolder::load(std::string_view name, std::uint64_t limit) const {
    FolderFile file;
    if (!namesFolderFile(name)) return file;
    const std::filesystem::path path = folder_ / std::filesystem::path(std::string(name));
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) return file;
    const std::uintmax_t size = std::filesystem::file_size(path, ec);
    if (ec) return file;
    if (size > limit) {
        file.status = FolderFile::Status::TooLarge;
        file.size = size;
        return file;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) return file;
    // Read no more than the limit allows, whatever the file has grown to since its size was taken.
    std::vector<std::uint8_t> data(static_cast<std::size_t>(size));
    in.read(reinterpret_cast<char*>(data.data()), static_cast<std::streamsize>(data.size()));
    data.resize(static_cast<std::size_t>(in.gcount()));
    file.status = FolderFile::Status::Loaded;
    file.size = data.size();
    file.data = std::move(data);
    return file;
}

} // namespace isp
