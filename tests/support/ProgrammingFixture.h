#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "console/ConsoleView.h"
#include "console/TAMStatus.h"
#include "firmware/LegacyVersionTable.h"
#include "firmware/SampleImage.h"
#include "support/LinkFixture.h"
#include "support/ScriptedLoader.h"

namespace isp::test {

/// Every line the console was given, with the last status word written on it.
class ConsoleTranscript final : public ConsoleView {
public:
    struct Line {
        std::string text;
        std::string status;
        std::uint8_t statusAttribute = 0;
    };

    void lineWritten(const TAMStatus& console, LineChange change) override {
        if (change == LineChange::NewLine || lines.empty()) lines.push_back({});
        lines.back().text = console.LastText();
    }
    void statusWritten(const TAMStatus& console, std::size_t) override {
        if (lines.empty()) return;
        lines.back().status = console.LastStatus();
        const ConsoleLine& row = console.Line(console.CurrentLine());
        lines.back().statusAttribute = row.Attr[static_cast<std::size_t>(console.Columns() - 1)];
    }

    [[nodiscard]] std::vector<std::string> texts() const {
        std::vector<std::string> out;
        for (const auto& l : lines) out.push_back(l.text);
        return out;
    }
    /// The number of lines with this text.
    [[nodiscard]] std::size_t count(const std::string& text) const {
        std::size_t n = 0;
        for (const auto& l : lines) n += l.text == text ? 1 : 0;
        return n;
    }

    std::vector<Line> lines;
};

/// A tool in a boot loader's hands: an open port, a device of `type` on the far end whose
/// answers the test scripts, and the console written down line by line.
struct ProgrammingFixture : LinkFixture {
    explicit ProgrammingFixture(std::uint16_t type, FrameKind kind = FrameKind::Raw)
        : LinkFixture(type), loader(line.device(), tool.settings.link.scramblerStep, kind) {
        tool.link.markerFlag = true;
        tool.console.attach(transcript);
        // A run that never ends is a failure, not a hang.
        host.at(kWatchdogMs, [this] {
            watchdogFired = true;
            tool.run.requestStop();
        });
    }
    ~ProgrammingFixture() {
        tool.console.detach(transcript);
        EXPECT_FALSE(watchdogFired) << "the run was still going after an hour of virtual time";
    }
    ProgrammingFixture(const ProgrammingFixture&) = delete;
    ProgrammingFixture& operator=(const ProgrammingFixture&) = delete;

    /// Makes `data` the working image.
    void load(std::vector<std::uint8_t> data, EntryKind kind = EntryKind::Sized) {
        FirmwareImage& image = tool.firmware.image;
        image.kind = kind;
        image.layout = kind == EntryKind::Sized ? static_cast<std::uint32_t>(data.size()) : 0;
        image.storedLength = static_cast<std::int32_t>(data.size() + 4);
        image.data = std::move(data);
    }

    /// A sample image of a sized layout (with a record of this fixture's type).
    [[nodiscard]] std::vector<std::uint8_t> sized(std::uint32_t layout, std::uint32_t seed = 7) const {
        ImageSpec spec;
        spec.layout = layout;
        spec.seed = seed;
        spec.record = record();
        return buildSampleImage(spec, LegacyVersionTable{});
    }

    /// A sample part-table image of parts of these block counts.
    [[nodiscard]] std::vector<std::uint8_t> partTable(std::vector<std::uint32_t> parts, std::uint32_t seed = 7) const {
        ImageSpec spec;
        spec.kind = EntryKind::PartTable;
        spec.parts = std::move(parts);
        spec.seed = seed;
        spec.record = record();
        return buildSampleImage(spec, LegacyVersionTable{});
    }

    /// A record naming this fixture's type.
    [[nodiscard]] RecordSpec record() const {
        RecordSpec r;
        r.deviceType = std::max<std::uint16_t>(tool.run.deviceType, 1);
        return r;
    }

    static constexpr std::uint32_t kWatchdogMs = 3'600'000;

    ScriptedLoader loader;
    ConsoleTranscript transcript;
    bool watchdogFired = false;
};

} // namespace isp::test
