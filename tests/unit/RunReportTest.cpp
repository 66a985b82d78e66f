/*
 * Checks the JSON report of a run, from the record to the file on disk. recordOf gathers a
 * RunRecord from the tool, reportJson turns it into text, and writeFileAtomically puts it in
 * place. RunReportWriter ties these to a live run: attached to the console, it collects transcript
 * lines between runStarted and runEnded and then writes the report.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "app/RunReport.h"
#include "programming/run/Tool.h"
#include "support/ContainerFixture.h"
#include "support/ScriptedOperator.h"
#include "support/VirtualHost.h"

namespace isp {
namespace ISP_TEST_FILE {

// Binary mode keeps line ends as they were written. A file that cannot be opened reads as an empty
// string, so callers that expect a file compare its content.
std::string readFile(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(RunReport, JsonCarriesTheWholeExitCodeAndEscapesDeviceBytes) {
    RunRecord r;
    r.toolVersion = "0.1.0";
    r.port = "COM5";
    r.deviceType = 13;
    r.hardwareVersion = "1.00 2026-01-01";
    r.fileVersion = "1.01 \"new\"\\";
    // The low byte is the result class and the high byte the option letter: 'W' is 87, and 87 *
    // 256 + 6 = 22278. With the exit code 3 used further down the high byte is zero, and the
    // letter becomes null.
    r.exitCode = 'W' * 256 + 6;
    r.bytesWritten = 6471;
    r.transcript = {"Starting ISP mode", "bad \x01\xE9 byte"};
    const std::string json = reportJson(r);
    EXPECT_NE(json.find("\"resultClass\": 6,"), std::string::npos);
    EXPECT_NE(json.find("\"optionLetter\": \"W\","), std::string::npos);
    EXPECT_NE(json.find("\"exitCode\": 22278,"), std::string::npos);
    EXPECT_NE(json.find("\"versionInFile\": \"1.01 \\\"new\\\"\\\\\","), std::string::npos);
    EXPECT_NE(json.find("\"bad \\u0001\\u00e9 byte\""), std::string::npos);
    EXPECT_EQ(json.find("portError"), std::string::npos) << "only when the port did not open";

    r.exitCode = 3;
    r.portError = "Permission denied";
    const std::string failed = reportJson(r);
    EXPECT_NE(failed.find("\"optionLetter\": null,"), std::string::npos);
    EXPECT_NE(failed.find("\"portError\": \"Permission denied\","), std::string::npos);
}

TEST(RunReport, ABusRunThatReachedItsSummaryListsEachChosenExpandersResult) {
    test::VirtualHost host;
    test::ScriptedOperator op;
    Tool tool(host, op, loadSettings());
    // Address 7 is not ticked and address 20 is not enabled, so neither belongs in the list
    // although both have a result. That leaves 3, 9 and 33.
    const struct {
        std::uint16_t address, type;
        bool enabled, ticked;
        std::uint8_t result;
    } items[] = {{3, 190, true, true, 6}, {7, 190, true, false, 6}, {9, 217, true, true, 4},
                 {20, 217, false, true, 6}, {33, 190, true, true, 5}};
    for (const auto& i : items) {
        tool.expanders.entries[i.address].type = i.type;
        tool.expanders.items.push_back({i.address, "", i.enabled, i.ticked});
        tool.marks.busResults[i.address] = i.result;
    }
    // Builds the record anew at each call, so every check sees the marks and flags as they are at
    // that moment.
    const auto listed = [&] {
        std::vector<std::pair<std::uint16_t, std::uint8_t>> out;
        for (const auto& e : recordOf(tool).expanders) out.emplace_back(e.address, e.result);
        return out;
    };
    tool.marks.busIndex = 65535; // no bus run
    EXPECT_TRUE(listed().empty());
    // An index equal to the number of addresses means that the bus run went through all of them
    // and reached its summary.
    tool.marks.busIndex = ExpanderTable::kAddresses;
    EXPECT_EQ(listed(), (std::vector<std::pair<std::uint16_t, std::uint8_t>>{{3, 6}, {9, 4}, {33, 5}}));
    const std::string json = reportJson(recordOf(tool));
    EXPECT_NE(json.find("{\"address\": 9, \"deviceType\": 217, \"deviceName\": \"Bus module BM-217\", "
                        "\"resultClass\": 4, \"result\": \"error, not updated\"}"),
              std::string::npos) << json;
    EXPECT_NE(json.find("\"result\": \"the same\""), std::string::npos) << json;
    // busIndex still stands at the end here, so the stop alone is what empties the list.
    tool.run.stopRequested = true; // stopped: no summary, so no results to stand by
    EXPECT_TRUE(listed().empty());
}

TEST(RunReport, StatesTheSchemaVersionAndKind) {
    const std::string json = reportJson(RunRecord{});
    // Searching backwards from position 0 can only match at the very start, so this also fixes the
    // order of the first keys.
    EXPECT_EQ(json.rfind("{\n  \"schemaVersion\": 1,\n  \"kind\": \"run\",\n", 0), 0u) << json;
    EXPECT_NE(json.find("\"expanders\": [],"), std::string::npos) << json;
}

TEST(RunReport, FileIsReplacedWholeOrNotAtAll) {
    test::TempDir dir;
    const auto file = dir / "report.json";
    // An empty string means success; otherwise the returned text gives the reason.
    EXPECT_EQ(writeFileAtomically(file, "first"), "");
    EXPECT_EQ(writeFileAtomically(file, "second"), "");
    EXPECT_EQ(readFile(file), "second");
    EXPECT_FALSE(std::filesystem::exists(dir / "report.json.tmp"));

    const std::string why = writeFileAtomically(dir / "missing" / "report.json", "x");
    EXPECT_NE(why.find("cannot create"), std::string::npos) << why;
    // A missing folder is reported as an error and must not be created along the way.
    EXPECT_FALSE(std::filesystem::exists(dir / "missing"));
}

TEST(RunReport, WriterKeepsTheTranscriptOfTheRunAsLinesEnded) {
    test::TempDir dir;
    test::VirtualHost host;
    test::ScriptedOperator op;
    Tool tool(host, op, loadSettings());
    // The clock is passed in so that the start time in the report is a fixed text.
    RunReportWriter writer(tool, dir / "r.json", [] { return std::string("2026-01-01T00:00:00Z"); });
    tool.console.attach(writer);
    tool.console.AMinit();
    tool.console.AMadd("before the run");
    writer.runStarted();
    tool.console.AMadd("Erasing");
    // The two progress calls update one console line. The report must hold only its final state,
    // 100%, and not the 50% it passed through.
    tool.console.AMprogress(50, 100, 1);
    tool.console.AMprogress(100, 100, 1);
    tool.console.AMadd("Programming");
    tool.console.AMstatus("ok", 4, AttrNormal);
    tool.run.exitCode = 4;
    // The port is set only after runStarted, so finding COM7 in the report shows that it is read
    // later than the start of the run.
    tool.serial.SelectedPort = "COM7";
    writer.runEnded();
    tool.console.detach(writer);

    ASSERT_TRUE(writer.written()) << writer.lastError();
    const std::string json = readFile(dir / "r.json");
    EXPECT_EQ(json.find("before the run"), std::string::npos);
    EXPECT_NE(json.find("Erasing"), std::string::npos);
    EXPECT_NE(json.find("100%"), std::string::npos) << json;
    EXPECT_EQ(json.find(" 50%"), std::string::npos) << "a line is kept as it ended";
    EXPECT_NE(json.find("\"port\": \"COM7\""), std::string::npos);
    EXPECT_NE(json.find("\"startTime\": \"2026-01-01T00:00:00Z\""), std::string::npos);

    // Nothing more is written once a run has been.
    std::filesystem::remove(dir / "r.json");
    // The file was removed first so that a second write would show up as a new file.
    writer.writeIfNothingRan();
    EXPECT_FALSE(std::filesystem::exists(dir / "r.json"));
}

TEST(RunReport, UtcTimeIsIso8601) {
    const std::string now = utcNowText();
    // Ten characters of date, the T, eight of time and the Z make 20.
    ASSERT_EQ(now.size(), 20u) << now;
    EXPECT_EQ(now[4], '-');
    EXPECT_EQ(now[10], 'T');
    EXPECT_EQ(now.back(), 'Z');
}

} // namespace
} // namespace isp
