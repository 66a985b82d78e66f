// Start-up scan of an executable carrying 20 images of 1-2 MB: wall time of ReadFiles (the median
// of five start-ups), the deciphering rate, and the peak resident memory of a process that does
// nothing else.
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>
#include <vector>

#include "firmware/ContainerWriter.h"
#include "firmware/DecipherEntries.h"
#include "firmware/ImageCipher.h"
#include "firmware/SampleImage.h"
#include "programming/run/LibraryScan.h"
#include "programming/run/Tool.h"
#include "support/ScriptedOperator.h"
#include "support/VirtualHost.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

double seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

long peakRssKb() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

/// The measured process: only the scan.
int runScan(const fs::path& exe, std::uint64_t imageBytes) {
    isp::test::VirtualHost host;
    isp::test::ScriptedOperator op;
    isp::Tool tool(host, op, isp::loadSettings());
    tool.executablePath = exe;
    const long before = peakRssKb();
    const auto t0 = Clock::now();
    isp::ReadFiles(tool);
    const auto t1 = Clock::now();
    const double mb = static_cast<double>(imageBytes) / 1e6;
    std::printf("ReadFiles: %zu images, %.1f MB in %.3f s = %.0f MB/s\n", tool.firmware.store.size(), mb,
                seconds(t0, t1), mb / seconds(t0, t1));
    std::printf("peak RSS: %.1f MB (before the scan %.1f MB); target <= 1.2 x %.1f + 40 = %.1f MB\n",
                peakRssKb() / 1024.0, before / 1024.0, mb * 1e6 / 1048576.0, 1.2 * mb * 1e6 / 1048576.0 + 40);
    return tool.firmware.store.size() == 20 ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::string(argv[1]) == "--scan") return runScan(argv[2], std::stoull(argv[3]));

    const fs::path self = fs::read_symlink("/proc/self/exe");
    const fs::path dir = fs::temp_directory_path() / "isp-readfiles-bench";
    fs::create_directories(dir);
    const fs::path exe = dir / "isp-with-firmware";

    // The panel set: 20 types that are all kept in the store.
    const std::uint16_t types[] = {146, 147, 148, 152, 153, 169, 170, 171, 172, 173,
                                   174, 175, 241, 242, 243, 244, 245, 246, 247, 248};
    const std::uint32_t layouts[] = {993'828, 1'051'712, 1'051'840, 1'064'512, 1'068'736, 1'266'864, 1'326'656, 2'145'856};
    const isp::Settings settings = isp::loadSettings();
    const isp::CipherSeeds seeds{settings.firmware.imageKeySeed, settings.firmware.checkSeed};
    std::uint64_t imageBytes = 0;
    {
        fs::copy_file(self, exe, fs::copy_options::overwrite_existing);
        std::ofstream out(exe, std::ios::binary | std::ios::app);
        for (int i = 0; i < 20; ++i) {
            isp::ImageSpec spec;
            spec.layout = layouts[i % 7]; // 1-1.3 MB each
            spec.seed = static_cast<std::uint32_t>(i + 1);
            spec.record = isp::RecordSpec{5, types[i], "1.00", "2026-01-01", "BENCH", 0xFF};
            const auto entry = isp::makeContainerEntry(isp::EntryKind::Sized,
                                                       isp::buildSampleImage(spec, isp::LegacyVersionTable{}), seeds);
            out.write(reinterpret_cast<const char*>(entry.data()), static_cast<std::streamsize>(entry.size()));
            imageBytes += spec.layout;
        }
    }

    // Deciphering alone, in memory.
    std::vector<std::uint8_t> buffer(64u << 20, 0x5A);
    const auto t0 = Clock::now();
    volatile std::uint32_t sink = isp::decipherInPlace(buffer, seeds);
    (void)sink;
    const auto t1 = Clock::now();
    std::printf("decipher and check in memory: %.0f MB/s (target >= 200)\n", 64 * 1.048576 / seconds(t0, t1));

    // The entries of a full container, side by side on every core.
    std::vector<std::vector<std::uint8_t>> entries(20, std::vector<std::uint8_t>(1'100'000, 0x5A));
    const std::vector<std::span<std::uint8_t>> spans(entries.begin(), entries.end());
    const auto t2 = Clock::now();
    sink = isp::decipherEntries(spans, seeds).front();
    const auto t3 = Clock::now();
    std::printf("decipher and check side by side in memory: %.0f MB/s (20 entries)\n", 20 * 1.1 / seconds(t2, t3));

    // Each start-up is a process of its own, as the program's is. One scan takes about 20 ms,
    // where a single hiccup of the machine shows in full: the median of several is the figure.
    const std::string command = self.string() + " --scan " + exe.string() + " " + std::to_string(imageBytes);
    constexpr int kStartUps = 5;
    std::vector<double> rates;
    int status = 0;
    for (int i = 0; i < kStartUps && status == 0; ++i) {
        std::FILE* child = popen(command.c_str(), "r");
        if (child == nullptr) return 1;
        char line[256];
        while (std::fgets(line, sizeof line, child) != nullptr) {
            double s = 0;
            double rate = 0;
            if (std::sscanf(line, "ReadFiles: %*d images, %*f MB in %lf s = %lf MB/s", &s, &rate) == 2)
                rates.push_back(rate);
            else if (i == 0)
                std::fputs(line, stdout); // the memory figures of the first
        }
        status = pclose(child);
    }
    if (status == 0 && !rates.empty()) {
        std::sort(rates.begin(), rates.end());
        std::printf("ReadFiles: 20 images, %.1f MB, median of %zu start-ups = %.0f MB/s (slowest %.0f, fastest %.0f)\n",
                    static_cast<double>(imageBytes) / 1e6, rates.size(), rates[rates.size() / 2], rates.front(),
                    rates.back());
    }
    if (argc > 1 && std::string(argv[1]) == "--keep")
        std::printf("kept %s (scan it again with --scan %s %llu)\n", exe.c_str(), exe.c_str(),
                    static_cast<unsigned long long>(imageBytes));
    else
        fs::remove_all(dir);
    return status == 0 ? 0 : 1;
}
