#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "app/RunListener.h"
#include "programming/BusSummary.h"
#include "ui/ConsoleView.h"

namespace isp {

class Tool;

/// What one run leaves for production records.
struct RunRecord {
    std::string toolVersion;
    std::string port;      ///< as the run used it (COM name or device path); empty when none
    std::string portError; ///< the system's reason when the port did not open; empty otherwise
    std::uint16_t deviceType = 0;
    std::string deviceName;
    std::string entryProcedure;  ///< how the boot loader was reached ("speed descent" ...); empty when not tried
    std::string ispVersion;      ///< the boot loader's version, "1.03"; empty when not read
    std::string hardwareVersion; ///< version text of the firmware the device held; empty when not read
    std::string fileVersion;     ///< version text of the image; empty when none is loaded
    std::uint32_t exitCode = 0;  ///< result class in the low byte, option letter in the second
    std::string startTime;       ///< UTC, ISO 8601
    std::string endTime;
    std::uint64_t bytesWritten = 0;
    std::vector<ExpanderOutcome> expanders; ///< a bus run's chosen expanders; empty for any other run
    std::vector<std::string> transcript; ///< the status console's lines, as they ended
};

/// The record as one JSON object of the form docs/report.schema.json describes (UTF-8; every
/// byte outside printable ASCII is escaped as the Latin-1 character it would be).
std::string reportJson(const RunRecord& record);

/// Replaces `file` by `text` so that readers see the old file or the whole new one, never a
/// part: the text goes to a temporary file beside it, which is then renamed. Returns an empty
/// text on success, else what went wrong; the temporary file is removed then.
std::string writeFileAtomically(const std::filesystem::path& file, std::string_view text);

/// The present moment in UTC as ISO 8601 ("2026-01-31T12:34:56Z").
std::string utcNowText();

/// Writes the JSON record of every run to a file: listens to the run request for its start and
/// end and to the status console for the transcript. Attach it as a console view and as the
/// tool's run listener.
class RunReportWriter final : public ConsoleView, public RunListener {
public:
    using Clock = std::function<std::string()>;

    RunReportWriter(Tool& tool, std::filesystem::path file, Clock clock = utcNowText)
        : tool_(tool), file_(std::move(file)), clock_(std::move(clock)) {}

    void runStarted() override;
    void runEnded() override;

    /// For a program that ends without having run: writes the record of what start-up left
    /// (e.g. no firmware), unless a run has written one already.
    void writeIfNothingRan();

    /// Why the last write failed; empty after success.
    [[nodiscard]] const std::string& lastError() const { return lastError_; }
    [[nodiscard]] bool written() const { return written_; }

    void lineWritten(const TAMStatus& console, LineChange change) override;
    void statusWritten(const TAMStatus& console, std::size_t) override { keepCurrentLine(console); }
    void progressWritten(const TAMStatus& console, int, std::size_t) override { keepCurrentLine(console); }

private:
    void keepCurrentLine(const TAMStatus& console);
    void write();

    Tool& tool_;
    std::filesystem::path file_;
    Clock clock_;
    std::string startTime_;
    std::vector<std::string> transcript_;
    std::string lastError_;
    bool written_ = false;
};

/// The record of the tool's last run as it stands: port, device, versions, result.
RunRecord recordOf(const Tool& tool);

} // namespace isp
