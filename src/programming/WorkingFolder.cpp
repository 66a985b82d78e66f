#include "programming/WorkingFolder.h"

#include <algorithm>
#include <fstream>
#include <system_error>

namespace isp {
namespace {

/// Whether `path` names something below `folder`; both are canonical, so no link and no ".."
/// can lead out of the folder behind this comparison's back.
bool liesBelow(const std::filesystem::path& path, const std::filesystem::path& folder) {
    const auto [rest, _] = std::mismatch(folder.begin(), folder.end(), path.begin(), path.end());
    return rest == folder.end() && path != folder;
}

} // namespace

bool namesFolderFile(std::string_view name) {
    return !name.empty() && name.find_first_of("/\\:") == std::string_view::npos &&
           name.find("..") == std::string_view::npos;
}

FolderFile WorkingFolder::load(std::string_view name, std::uint64_t limit) const {
    FolderFile file;
    if (!namesFolderFile(name)) return file;
    std::error_code ec;
    // A plain name can still be a link: what it leads to must lie inside the folder too.
    const std::filesystem::path folder = std::filesystem::canonical(folder_.empty() ? "." : folder_, ec);
    if (ec) return file;
    const std::filesystem::path path = std::filesystem::canonical(folder / std::string(name), ec);
    if (ec || !liesBelow(path, folder) || !std::filesystem::is_regular_file(path, ec)) return file;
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
