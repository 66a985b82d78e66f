#pragma once
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "config/Settings.h"
#include "firmware/ContainerWriter.h"
#include "firmware/LegacyVersionTable.h"
#include "firmware/SampleImage.h"

namespace isp::test {

/// A folder that is removed with everything in it when the test ends.
class TempDir {
public:
    TempDir() {
        static std::mt19937_64 rng{std::random_device{}()};
        path_ = std::filesystem::temp_directory_path() / ("isp-test-" + std::to_string(rng()));
        std::filesystem::create_directories(path_);
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    [[nodiscard]] const std::filesystem::path& path() const { return path_; }
    [[nodiscard]] std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

inline CipherSeeds defaultSeeds() {
    static const Settings s = loadSettings();
    return {s.firmware.imageKeySeed, s.firmware.checkSeed};
}

/// A plain sized image of the smallest layout with a kind-5 record of this type.
inline std::vector<std::uint8_t> sizedImage(std::uint16_t type, const std::string& version = "1.00",
                                            std::uint32_t layout = 6'471, const std::string& text = "") {
    ImageSpec spec;
    spec.layout = layout;
    spec.seed = type;
    spec.record = RecordSpec{5, type, version, "2026-01-01", text, 0xFF};
    return buildSampleImage(spec, LegacyVersionTable{});
}

inline std::vector<std::uint8_t> entry(const std::vector<std::uint8_t>& plain, EntryKind kind = EntryKind::Sized) {
    return makeContainerEntry(kind, plain, defaultSeeds());
}

/// A file of `prefix` filler bytes followed by the given entries (no executable headers, so
/// the whole file is scanned).
inline std::filesystem::path writeContainer(const std::filesystem::path& path,
                                            const std::vector<std::vector<std::uint8_t>>& entries,
                                            std::size_t prefix = 100) {
    std::ofstream out(path, std::ios::binary);
    const std::string filler(prefix, '\x5A');
    out << filler;
    for (const auto& e : entries) {
        out.write(reinterpret_cast<const char*>(e.data()), static_cast<std::streamsize>(e.size()));
        out << "gap";
    }
    return path;
}

} // namespace isp::test
