/*
 * Turns the state a run leaves in the tool into a JSON record and puts it into a file.
 * RunReportWriter gathers the transcript from console events between runStarted and runEnded; at
 * the end recordOf copies the run's results, reportJson formats them and writeFileAtomically
 * replaces the file. The start must come first, because it sets the start time and empties the
 * transcript.
 */
#include "app/RunReport.h"

#include <chrono>
#include <cstdio>
#include <fstream>
#include <system_error>

#include "app/JsonText.h"
#include "app/Tool.h"
#include "firmware/DeviceCatalogue.h"
#include "ui/TAMStatus.h"

namespace isp {
namespace {

/// The text of a version record (from its third byte), without trailing blanks.
std::string recordText(const std::string& record) {
    // The first two bytes are no text, so a record of two bytes or fewer has none.
    if (record.size() <= 2) return {};
    std::string text = record.substr(2);
    // The length 2 is needed because the set contains a NUL, at which a plain C string would end.
    // If only blanks and NULs are found, npos + 1 wraps to 0 and everything is erased.
    text.erase(text.find_last_not_of(" \0", std::string::npos, 2) + 1);
    return text;
}

std::string trimmedRight(std::string text) {
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
}

} // namespace

std::string reportJson(const RunRecord& r) {
    const auto resultClass = r.exitCode & 0xFFu;
    // Exit code 0x4106 splits into class 6 and letter 0x41, "A"; a zero letter is reported as
    // null.
    const auto letter = (r.exitCode >> 8) & 0xFFu;
    std::string out = "{\n";
    // `value` must already be JSON, as only the name is quoted here. `last` drops the comma, which
    // JSON forbids after the final field.
    auto field = [&](std::string_view name, const std::string& value, bool last = false) {
        out += "  " + jsonString(name) + ": " + value + (last ? "\n" : ",\n");
    };
    field("schemaVersion", std::to_string(kReportSchemaVersion));
    field("kind", jsonString("run"));
    field("toolVersion", jsonString(r.toolVersion));
    field("port", jsonString(r.port));
    if (!r.portError.empty()) field("portError", jsonString(r.portError));
    field("deviceType", std::to_string(r.deviceType));
    field("deviceName", jsonString(r.deviceName));
    field("entryProcedure", jsonString(r.entryProcedure));
    field("ispModuleVersion", jsonString(r.ispVersion));
    field("versionInHardware", jsonString(r.hardwareVersion));
    field("versionInFile", jsonString(r.fileVersion));
    field("resultClass", std::to_string(resultClass));
    field("optionLetter", letter == 0 ? std::string("null") : jsonString(std::string(1, static_cast<char>(letter))));
    field("exitCode", std::to_string(r.exitCode));
    field("startTime", jsonString(r.startTime));
    field("endTime", jsonString(r.endTime));
    field("bytesWritten", std::to_string(r.bytesWritten));
    std::vector<std::string> expanders;
    for (const ExpanderOutcome& e : r.expanders) {
        // A type the catalogue does not hold is still listed, with an empty name.
        const auto entry = DeviceCatalogue::find(e.type);
        expanders.push_back("{\"address\": " + std::to_string(e.address) + ", \"deviceType\": " +
                            std::to_string(e.type) + ", \"deviceName\": " + jsonString(entry ? entry->name : "") +
                            ", \"resultClass\": " + std::to_string(e.result) +
                            ", \"result\": " + jsonString(ExpanderOutcomeText(e.result)) + "}");
    }
    field("expanders", jsonArray(expanders, 2));
    std::vector<std::string> lines;
    for (const std::string& line : r.transcript) lines.push_back(jsonString(line));
    field("transcript", jsonArray(lines, 2), true);
    return out + "}\n";
}

std::string writeFileAtomically(const std::filesystem::path& file, std::string_view text) {
    // The temporary file sits beside the target: a rename within one folder is atomic.
    std::filesystem::path temp = file;
    // Appends to the file name itself: "run.json" becomes "run.json.tmp" in the same folder.
    temp += ".tmp";
    {
        // The inner block closes the stream before the rename, since Windows may refuse to rename
        // a file that is still open.
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        if (!out) return "cannot create " + temp.string() + "; check that the folder exists and is writable";
        out.write(text.data(), static_cast<std::streamsize>(text.size()));
        // Buffered data may fail only when it reaches the disk; flushing brings such an error out
        // before the old file is replaced.
        out.flush();
        if (!out) {
            out.close();
            // The error_code form does not throw, so a failed removal cannot hide the write error
            // being returned.
            std::error_code ignored;
            std::filesystem::remove(temp, ignored);
            return "cannot write " + temp.string() + " (disk full?)";
        }
    }
    std::error_code ec;
    std::filesystem::rename(temp, file, ec);
    if (ec) {
        std::error_code ignored;
        std::filesystem::remove(temp, ignored);
        return "cannot replace " + file.string() + ": " + ec.message();
    }
    return {};
}

std::string utcNowText() {
    using namespace std::chrono;
    const auto now = floor<seconds>(system_clock::now());
    const auto day = floor<days>(now);
    const year_month_day date{day};
    // What remains after taking off the whole days is the time of day.
    const hh_mm_ss time{now - day};
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02dZ", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                  static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                  static_cast<int>(time.seconds().count()));
    return text;
}

RunRecord recordOf(const Tool& tool) {
    const RunState& run = tool.run;
    RunRecord r;
    r.toolVersion = ISP_VERSION;
    // IprogramClick tells its listeners of the end before AllEnable may clear SelectedPort, so the
    // choice can still be read here.
    r.port = !tool.serial.SelectedPort.empty() ? tool.serial.SelectedPort : tool.serial.OpenPortName();
    r.portError = tool.serial.lastOpenError();
    r.deviceType = run.deviceType;
    if (const auto entry = DeviceCatalogue::find(run.deviceType); entry && run.deviceType != 0)
        r.deviceName = std::string(entry->name);
    r.entryProcedure = std::string(tool.marks.entryProcedure);
    // "103" becomes "1.03"; "000" is the initial value and stands for a version not read, which
    // leaves the field empty.
    if (run.ispVersion.size() == 3 && run.ispVersion != "000")
        r.ispVersion = run.ispVersion.substr(0, 1) + "." + run.ispVersion.substr(1);
    r.hardwareVersion = recordText(run.hardwareRecord);
    if (!run.firmwarePath.empty()) r.fileVersion = recordText(tool.firmware.image.versionRecord);
    r.exitCode = run.exitCode;
    r.bytesWritten = run.bytesWritten;
    if (BusRunSummarised(tool)) r.expanders = ChosenExpanderOutcomes(tool);
    return r;
}

void RunReportWriter::runStarted() {
    startTime_ = clock_();
    transcript_.clear();
}

void RunReportWriter::runEnded() { write(); }

// `written_` follows the latest write, so a run whose record could not be written leads to another
// attempt here, with a new start time and an empty transcript.
void RunReportWriter::writeIfNothingRan() {
    if (written_) return;
    startTime_ = clock_();
    transcript_.clear();
    write();
}

void RunReportWriter::write() {
    RunRecord record = recordOf(tool_);
    record.startTime = startTime_;
    record.endTime = clock_();
    record.transcript = transcript_;
    lastError_ = writeFileAtomically(file_, reportJson(record));
    written_ = lastError_.empty();
}

// A new line adds an entry; other changes overwrite the last one, so only the final wording of
// each line is kept.
void RunReportWriter::lineWritten(const TAMStatus& console, LineChange change) {
    if (change == LineChange::NewLine || transcript_.empty()) transcript_.emplace_back();
    keepCurrentLine(console);
}

void RunReportWriter::keepCurrentLine(const TAMStatus& console) {
    if (console.CurrentLine() == 0) return;
    if (transcript_.empty()) transcript_.emplace_back();
    transcript_.back() = trimmedRight(console.Line(console.CurrentLine()).Text);
}

} // namespace isp
