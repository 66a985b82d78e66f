// A control panel of types 166-168 fetching its expanders' firmware from the tool's file server
// in virtual time: whole files byte-exact, the requests the server answers with the header
// alone, the twenty slots, names that try to leave the working folder, and the server started
// from the command line.
#include <gtest/gtest.h>

#include <fstream>

#include "app/RunRequest.h"
#include "app/Startup.h"
#include "firmware/SampleImage.h"
#include "programming/bus/ServeExpanderFiles.h"
#include "sim/ExpanderFilePanel.h"
#include "support/ContainerFixture.h"
#include "support/ProgrammingFixture.h"
#include "support/SerialFixture.h"

namespace isp::test {
namespace ISP_TEST_FILE {

constexpr std::uint16_t kPanelType = 166;

Bytes patterned(std::size_t size, std::uint32_t seed) {
    Bytes out(size);
    for (auto& b : out) {
        seed = seed * 1'103'515'245u + 12'345u;
        b = static_cast<std::uint8_t>(seed >> 16);
    }
    return out;
}

/// An expander firmware file: patterned bytes with a kind-3 information record at 64.
Bytes firmwareFile(std::size_t size, const std::string& description) {
    Bytes out = patterned(size, 7);
    const auto record = buildRecord(RecordSpec{3, 202, "2.05", "2026-03-14", description, 0xFF});
    std::copy(record.begin(), record.end(), out.begin() + 64);
    return out;
}

/// The tool's port on a line whose far end is a panel of type 166; the panel's working folder
/// is `work` inside a scratch folder.
struct PanelLine : SerialFixture {
    PanelLine() {
        std::filesystem::create_directories(work());
        tool.settings.fileServer.folder = work().string();
        tool.run.deviceType = kPanelType;
        tool.console.attach(transcript);
        host.onTick([this](std::uint32_t) {
            panel.poll();
            if (stopWhenDone && panel.done()) tool.run.requestStop();
        });
        // A server that never stops is a failure, not a hang.
        host.after(kWatchdogMs, [this] {
            watchdogFired = true;
            tool.run.requestStop();
        });
    }
    ~PanelLine() {
        tool.console.detach(transcript);
        EXPECT_FALSE(watchdogFired) << "the panel was still fetching after ten minutes";
    }
    PanelLine(const PanelLine&) = delete;
    PanelLine& operator=(const PanelLine&) = delete;

    [[nodiscard]] std::filesystem::path work() const { return dir / "work"; }
    void write(const std::filesystem::path& path, const Bytes& data) const {
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    }
    void put(const std::string& name, const Bytes& data) const { write(work() / name, data); }

    /// The server in file-server mode until the panel has done what it was given.
    void serve() {
        tool.options.CBnorvant2expanders = {true, true};
        ASSERT_TRUE(open("COM1"));
        tool.console.AMclear();
        ServeExpanderFiles(tool);
    }

    /// The console line that begins with `text`.
    [[nodiscard]] const ConsoleTranscript::Line* row(const std::string& text) const {
        for (const auto& l : transcript.lines)
            if (l.text.starts_with(text)) return &l;
        return nullptr;
    }
    [[nodiscard]] std::string console() const {
        std::string out;
        for (const auto& l : transcript.lines) out += l.text + " | " + l.status + "\n";
        return out;
    }

    static constexpr std::uint32_t kWatchdogMs = 600'000;
    TempDir dir;
    ConsoleTranscript transcript;
    sim::ExpanderFilePanel panel{host, line.device()};
    bool stopWhenDone = true;
    bool watchdogFired = false;
};

TEST(ExpanderFileServer, APanelFetchesTwoFilesWholeAndByteExact) {
    PanelLine p;
    const Bytes first = firmwareFile(5'000, "ZONE EXPANDER");
    const Bytes second = patterned(672, 3); // three whole pieces, no record
    p.put("EXP8.BIN", first);
    p.put("KEYS.DAT", second);
    p.panel.fetch("EXP8.BIN");
    p.panel.fetch("KEYS.DAT");
    p.serve();

    ASSERT_EQ(p.panel.files().size(), 2u);
    EXPECT_EQ(p.panel.files()[0].contents, first);
    EXPECT_EQ(p.panel.files()[1].contents, second);
    EXPECT_EQ(p.panel.files()[1].size, 672u);
    // The size request, then 23 and 3 pieces: nothing asked twice.
    EXPECT_EQ(p.panel.requestsSent(), 1u + 23u + 1u + 3u);

    // The firmware file's line names the version it carries; each ends at 100 %.
    const auto* firmwareLine = p.row("EXP8.BIN       v2.05 2026-03-14 ZONE EXPANDER");
    ASSERT_NE(firmwareLine, nullptr) << p.console();
    EXPECT_EQ(firmwareLine->text, "EXP8.BIN       v2.05 2026-03-14 ZONE EXPANDER");
    EXPECT_EQ(firmwareLine->status, "100% of 5000 bytes");
    ASSERT_NE(p.row("KEYS.DAT"), nullptr) << p.console();
    EXPECT_EQ(p.row("KEYS.DAT")->text, "KEYS.DAT");
    EXPECT_EQ(p.row("KEYS.DAT")->status, "100% of 672 bytes");
}

TEST(ExpanderFileServer, RequestsOutsideTheFileOrTooLongGetTheHeaderAlone) {
    PanelLine p;
    const Bytes file = patterned(300, 1);
    p.put("A.BIN", file);
    p.put("EMPTY.BIN", {});
    p.panel.ask("A.BIN", 50, 224);  // inside: 100 % is not reached
    p.panel.ask("A.BIN", 300, 1);   // past the end
    p.panel.ask("A.BIN", 290, 11);  // over the end
    p.panel.ask("A.BIN", 0, 225);   // one byte more than a reply carries
    p.panel.ask("EMPTY.BIN", 0, 0);
    p.panel.ask("EMPTY.BIN", 0, 1);
    p.serve();

    const auto& a = p.panel.answers();
    ASSERT_EQ(a.size(), 6u);
    EXPECT_EQ(a[0].data, Bytes(file.begin() + 50, file.begin() + 274));
    for (std::size_t i = 1; i < 4; ++i) {
        EXPECT_EQ(a[i].size, 300u) << i;
        EXPECT_TRUE(a[i].data.empty()) << i;
    }
    EXPECT_EQ(a[1].offset, 300u);
    EXPECT_EQ(a[2].offset, 290u);
    for (std::size_t i = 4; i < 6; ++i) {
        EXPECT_EQ(a[i].size, 0u) << i;
        EXPECT_TRUE(a[i].data.empty()) << i;
    }
    // Pieces that did not go out move no progress; an empty file shows its size, no percentage.
    EXPECT_EQ(p.row("A.BIN")->status, "74% of 300 bytes") << p.console();
    EXPECT_EQ(p.row("EMPTY.BIN")->status, "0 bytes") << p.console();
}

TEST(ExpanderFileServer, TheTwentyFirstFileIsRefusedAndTheTwentyKeepBeingServed) {
    PanelLine p;
    for (int i = 1; i <= 21; ++i) {
        const std::string name = "F" + std::to_string(i);
        p.put(name, patterned(50, static_cast<std::uint32_t>(i)));
        p.panel.ask(name, 0, 10);
    }
    p.panel.ask("F1", 10, 10); // back to a file already loaded
    p.serve();

    const auto& a = p.panel.answers();
    ASSERT_EQ(a.size(), 22u);
    for (std::size_t i = 0; i < 20; ++i) {
        EXPECT_EQ(a[i].size, 50u) << i;
        EXPECT_EQ(a[i].data.size(), 10u) << i;
    }
    EXPECT_EQ(a[20].offset, 0u);
    EXPECT_EQ(a[20].size, 0u);
    EXPECT_TRUE(a[20].data.empty());
    EXPECT_EQ(p.row("F21")->status, "no space in buffer") << p.console();
    const Bytes first = patterned(50, 1);
    EXPECT_EQ(a[21].data, Bytes(first.begin() + 10, first.begin() + 20));
    // Requested anew, its progress starts over.
    EXPECT_EQ(p.transcript.lines.back().text, "F1");
    EXPECT_EQ(p.transcript.lines.back().status, "20% of 50 bytes");
}

TEST(ExpanderFileServer, NamesReachingOutOfTheWorkingFolderAreNotFound) {
    PanelLine p;
    p.write(p.dir / "secret", patterned(40, 9));
    std::filesystem::create_directories(p.work() / "a");
    p.put("a/b", patterned(40, 9));
    p.put("FW.BIN", patterned(40, 9));
    for (const char* name : {"../secret", "a/b", "..\\secret", "C:FW.BIN", "\x1b[2JFW.BIN"}) p.panel.ask(name, 0, 10);
    p.serve();

    const auto& a = p.panel.answers();
    ASSERT_EQ(a.size(), 5u);
    for (std::size_t i = 0; i < a.size(); ++i) {
        EXPECT_EQ(a[i].size, 0u) << i;
        EXPECT_TRUE(a[i].data.empty()) << i;
    }
    for (const char* name : {"../secret", "a/b"}) {
        ASSERT_NE(p.row(name), nullptr) << p.console();
        EXPECT_EQ(p.row(name)->status, "not found") << name;
    }
    // A name is shown without the control characters that would drive the operator's terminal.
    EXPECT_EQ(p.transcript.lines.back().text, "?[2JFW.BIN");
}

TEST(ExpanderFileServer, AFileAbove16MiBIsAnsweredWithItsSizeAndNoData) {
    PanelLine p;
    p.put("HUGE.BIN", Bytes(16 * 1024 * 1024 + 1, 0x5A));
    p.put("MAX.BIN", Bytes(16 * 1024 * 1024, 0xA5));
    p.panel.ask("HUGE.BIN", 0, 16);
    p.panel.ask("MAX.BIN", 16 * 1024 * 1024 - 16, 16);
    p.serve();

    const auto& a = p.panel.answers();
    ASSERT_EQ(a.size(), 2u);
    EXPECT_EQ(a[0].size, 16u * 1024 * 1024 + 1);
    EXPECT_TRUE(a[0].data.empty());
    EXPECT_EQ(p.row("HUGE.BIN")->status, "no space in buffer");
    EXPECT_EQ(a[1].data, Bytes(16, 0xA5));
}

TEST(ExpanderFileServer, MalformedRequestsAreIgnored) {
    PanelLine p;
    const Bytes file = patterned(30, 2);
    p.put("A.BIN", file);
    Bytes request = {0xFD, 0, 0, 0, 0, 0, 0, 0, 4, 'A', '.', 'B', 'I', 'N', 0, 0, 0, 0, 0, 0, 0};
    Bytes wrongMark = request;
    wrongMark[0] = 0xFC;
    p.panel.sendPayload(Bytes(request.begin(), request.end() - 1));
    p.panel.sendPayload(wrongMark);
    p.panel.ask("A.BIN", 0, 4);
    p.serve();

    ASSERT_EQ(p.panel.answers().size(), 1u);
    EXPECT_EQ(p.panel.answers()[0].data, Bytes(file.begin(), file.begin() + 4));
    EXPECT_EQ(p.line.host().writes().size(), 1u) << "one reply, to the one request";
}

TEST(ExpanderFileServer, StartedFromTheCommandLineItServesUntilStoppedAndResults6) {
    PanelLine p;
    const Bytes file = firmwareFile(1'000, "BUS EXPANDER");
    p.put("EXP.BIN", file);
    p.panel.fetch("EXP.BIN");
    p.tool.executablePath = writeContainer(p.dir / "isp", {entry(sizedImage(kPanelType, "1.00"))});
    p.tool.args = {"1", "AUTO"};
    p.tool.options.CBnorvant2expanders.checked = true; // --file-server
    startCommandLineRun(p.tool, startUp(p.tool));

    EXPECT_EQ(p.tool.run.exitCode, 6u);
    ASSERT_EQ(p.panel.files().size(), 1u);
    EXPECT_EQ(p.panel.files()[0].contents, file);
    EXPECT_NE(p.row("File server for updating NORVANT 2 expanders"), nullptr) << p.console();
    EXPECT_EQ(p.line.host().settings().baud, 115200u);
    EXPECT_EQ(p.line.host().settings().parity, SerialParity::None);
    EXPECT_FALSE(p.tool.serial.isOpen());
    EXPECT_FALSE(p.tool.terminateRequested) << "the operator stopped it: the program stays";
}

TEST(ExpanderFileServer, AskedForWithAnotherDeviceTypeItSaysSoAndServesNothing) {
    PanelLine p;
    p.stopWhenDone = false;
    p.panel.fetch("EXP.BIN");
    p.tool.executablePath = writeContainer(p.dir / "isp", {entry(sizedImage(13, "1.00"))});
    p.tool.args = {"1", "FULLAUTO"};
    p.tool.options.CBnorvant2expanders.checked = true;
    startCommandLineRun(p.tool, startUp(p.tool));

    ASSERT_EQ(p.op.messages.size(), 1u);
    EXPECT_NE(p.op.messages[0].text.find("type 13"), std::string::npos) << p.op.messages[0].text;
    EXPECT_EQ(p.row("File server for updating NORVANT 2 expanders")->status, "not for this device");
    EXPECT_TRUE(p.panel.answers().empty());
    EXPECT_EQ(p.panel.files().size(), 0u);
}

} // namespace
} // namespace isp::test
