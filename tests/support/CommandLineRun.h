#pragma once
#include <string>
#include <vector>

#include "app/RunRequest.h"
#include "app/Startup.h"
#include "firmware/LegacyVersionTable.h"
#include "firmware/SampleImage.h"
#include "support/ContainerFixture.h"
#include "support/DeviceFixture.h"
#include "support/ProgrammingFixture.h"

namespace isp::test {

/// A sized sample image of `layout` for device `type` at `version`; `seed` varies its data.
inline Bytes sizedImage(std::uint32_t layout, std::uint16_t type, const std::string& version, std::uint32_t seed) {
    ImageSpec spec;
    spec.layout = layout;
    spec.seed = seed;
    RecordSpec record;
    record.deviceType = type;
    record.version = version;
    spec.record = record;
    return buildSampleImage(spec, LegacyVersionTable());
}

/// A device of `type` holding `older` that takes the rest of `newer` (record, check table) as
/// its own once its blocks are written.
inline sim::DeviceConfig updatingDevice(std::uint16_t type, const Bytes& older, const Bytes& newer) {
    sim::DeviceConfig config = sim::DeviceConfig::holding(type, older);
    config.knownImages = {newer};
    return config;
}

/// The program started as "isp 1 AUTO" (or with `args`) with a container of one image, the
/// simulated device on COM1, the console written down line by line.
struct CommandLineRun : DeviceFixture {
    CommandLineRun(const Bytes& image, EntryKind kind, sim::DeviceConfig device,
                   std::vector<std::string> args = {"1", "AUTO"})
        : DeviceFixture(std::move(device)) {
        tool.executablePath = writeContainer(dir / "isp", {entry(image, kind)});
        tool.args = std::move(args);
        tool.console.attach(transcript);
        // A run that hangs is a failure, not a test that never ends.
        host.after(60 * 60 * 1000, [this] { tool.run.requestStop(); });
    }
    ~CommandLineRun() { tool.console.detach(transcript); }
    CommandLineRun(const CommandLineRun&) = delete;
    CommandLineRun& operator=(const CommandLineRun&) = delete;

    /// "&Restart" ticked; the operator switches the device off and on 1.5 s into the run.
    void restartEntryByPowerCycle() {
        tool.options.CBrst = {true, true};
        host.after(1'500, [this] { device.powerCycle(); });
    }

    /// Runs the program's start-up and its automatic run; the exit code.
    std::uint32_t run() {
        startCommandLineRun(tool, startUp(tool));
        return tool.run.exitCode;
    }
    /// Whether some console line ended with `status`.
    [[nodiscard]] bool showed(const std::string& status) const {
        for (const auto& line : transcript.lines)
            if (line.status == status) return true;
        return false;
    }
    /// The console as text, one line per line with its status word, for failure messages.
    [[nodiscard]] std::string console() const {
        std::string out;
        for (const auto& l : transcript.lines) out += l.text + " | " + l.status + "\n";
        return out;
    }

    TempDir dir;
    ConsoleTranscript transcript;
};

} // namespace isp::test
