/*
 * Runs the whole program against a simulated expander bus, from its start-up to the exit code. The
 * constructor wraps each image as a block entry, writes them all into one container and points the
 * tool at it; run() then does the work, and console() and messages() read back what was shown.
 */
#pragma once
#include <string>
#include <vector>

#include "app/RunRequest.h"
#include "app/Startup.h"
#include "support/BusFixture.h"
#include "support/ContainerFixture.h"
#include "support/ProgrammingFixture.h"

namespace isp::test {

/// "isp 1 AUTO" (or `args`) with a container of block images, the bus on COM1, the console
/// written down line by line.
struct BusRun : BusFixture {
    BusRun(const std::vector<Bytes>& images, std::vector<sim::ExpanderConfig> expanders,
           std::vector<std::string> args = {"1", "AUTO"})
        : BusFixture(0, std::move(expanders)) {
        std::vector<Bytes> entries;
        for (const Bytes& image : images) entries.push_back(entry(image, EntryKind::Block));
        tool.executablePath = writeContainer(dir / "isp", entries);
        tool.args = std::move(args);
        tool.console.attach(transcript);
    }
    // The body runs before the members are destroyed, so the console lets go of the transcript
    // while it still exists.
    ~BusRun() { tool.console.detach(transcript); }
    BusRun(const BusRun&) = delete;
    BusRun& operator=(const BusRun&) = delete;

    std::uint32_t run() {
        // startUp, being an argument, finishes before the run starts.
        startCommandLineRun(tool, startUp(tool));
        return tool.run.exitCode;
    }
    [[nodiscard]] std::string console() const {
        std::string out;
        for (const auto& l : transcript.lines) out += l.text + " | " + l.status + "\n";
        return out;
    }
    [[nodiscard]] std::vector<std::string> messages(MessageKind kind) const {
        std::vector<std::string> out;
        for (const auto& m : op.messages)
            if (m.kind == kind) out.push_back(m.text);
        return out;
    }

    TempDir dir;
    ConsoleTranscript transcript;
};

} // namespace isp::test
