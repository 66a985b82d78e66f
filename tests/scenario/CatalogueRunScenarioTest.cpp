// Every device type of the catalogue that is reached over a serial port and is not a bus
// expander, and type 199 programmed directly: a whole unattended run ("isp 1 AUTO") against
// the simulated device, with normal entry and, where the family has it, restart entry. The
// table says which entry procedure brings each type into its boot loader; the run must use it
// and end with the image in the device's memory.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "devices/DeviceCatalogue.h"
#include "devices/TypeSet.h"
#include "link/FrameKind.h"
#include "programming/entry/EnterBootLoader.h"
#include "programming/entry/EntryTypeSets.h"
#include "support/CommandLineRun.h"

namespace isp::test {
namespace ISP_TEST_FILE {

constexpr std::uint32_t kLayout = 29'632;
// The random key of 6 and 57 lies in the last bytes of their 32 KiB memory, whose image has no
// check table: the device's own checks of the written memory verify it.
constexpr std::uint32_t kKeyedLayout = 32'768;

struct ProcedureRow {
    std::string_view procedure;
    TypeSet types;
};

// 199 stands for itself programmed directly (30199): the container holds only its firmware.
const ProcedureRow kProcedures[] = {
    {"single request",
     {1, 2, 4, 5, 6, 9, 10, 11, 13, 18, 24, 26, 34, 43, 44, 45, 46, 47, 48, 50, 57, 58, 62, 63, 64, 66, 86, 87, 96, 98,
      99, 110, 116, 117, 130, 137, 157, 158, 160, 161, 162, 163, 178, 218, 219}},
    {"common burst",
     {28, 38, {53, 55}, {67, 85}, {88, 91}, {93, 95}, 97, 101, 109, {111, 115}, {118, 122}, {124, 126}, 128, 129,
      {132, 134}, 136, 143, {149, 151}, 176, 199, 239}},
    {"GsmEntry", {12, 25, 27, 29, 30, 33, 36, 37, 40, 42, 61}},
    {"MultiSpeedEntry", {21, 22, 23, 35, 49, 52, 65, 92, 102, 103, 123, 127}},
    {"power-cycle announcement", {51}},
    {"speed descent", {3, 8}},
    {"checked request", {7}},
    {"three phrases", {19, 56, 104}},
    {"rotating requests", {135, 140}},
    {"repeated request", {240, 254, 255}},
    {"BusCardEntry", {14, 15, 16, 20, 59, 60, 227}},
    {"TesterEntry", {17, 31, 32}},
    {"sealed wake", {{146, 148}, 152, 153, {169, 175}, 209, 215, 216, 220, 223, 224, {241, 248}}},
    {"reply polling", {{166, 168}, 179}},
    {"reply polling with counter", {208, {210, 214}, 228, {233, 238}}},
};

// Catalogued, but no way into its boot loader is known: the run says so and ends.
constexpr TypeSet kNoEntry{139};
constexpr TypeSet kBusExpanders{159, 189, 190, {193, 198}, {200, 207}, 217, 225, 226};
// What the operator does for the boot loader to start, outside restart entry.
// (51's boot loader announces itself when the operator switches it off and on.)
constexpr TypeSet kServiceFunction{2, 4, 44, 45, 51, 110, {53, 55}};
// The tool neither asks nor waits: the operator has switched it on in its boot loader already.
constexpr TypeSet kInLoaderBeforeTheRun{117};
constexpr TypeSet kCards{14, 15, 16, 20, 59, 60, 227};
// A random key is written into their image before it is programmed.
constexpr TypeSet kRandomKey{6, 57};
constexpr std::size_t kKeyOffset = 16'380;
constexpr std::uint8_t kCardAddress = 3;
// An expander's success belongs to the summary of a bus run: a direct run shows no success line.
constexpr TypeSet kNoSuccessLine{199};

std::string_view procedureOf(std::uint16_t type) {
    for (const ProcedureRow& row : kProcedures)
        if (row.types.contains(type)) return row.procedure;
    return {};
}

/// The types of the catalogue reached over a serial port, bus expanders left out.
std::vector<std::uint16_t> serialTypes() {
    std::vector<std::uint16_t> out;
    for (std::uint16_t type = 1; type <= 262; ++type)
        if (DeviceCatalogue::find(type) && hidLayoutOf(type) == HidLayout::None && !kBusExpanders.contains(type))
            out.push_back(type);
    return out;
}

TEST(CatalogueRun, TheTableNamesTheEntryProcedureOfEveryType) {
    ProgrammingFixture f(199);
    f.tool.firmware.presence.set(199); // only 199 present: programmed directly
    for (const std::uint16_t type : serialTypes()) {
        EXPECT_EQ(EntryProcedureName(f.tool, type), procedureOf(type)) << "type " << type;
    }
}

/// The operator who switches the device off and on whenever the console asks for it or waits
/// for the boot loader under restart entry.
class PowerCycler final : public ConsoleView {
public:
    explicit PowerCycler(CommandLineRun& run) : run_(run) { run_.tool.console.attach(*this); }
    ~PowerCycler() override { run_.tool.console.detach(*this); }
    PowerCycler(const PowerCycler&) = delete;
    PowerCycler& operator=(const PowerCycler&) = delete;

    void lineWritten(const TAMStatus& console, LineChange change) override {
        const std::string text = console.LastText();
        if (change == LineChange::NewLine &&
            (text == "Power off and next power on the device" || text == "Waiting for ISP mode"))
            run_.host.after(1'500, [this] { run_.device.powerCycle(); });
    }

private:
    CommandLineRun& run_;
};

struct RunCase {
    std::uint16_t type;
    bool restartEntry;
};

std::vector<RunCase> runCases() {
    std::vector<RunCase> out;
    for (const std::uint16_t type : serialTypes()) {
        if (!IsRestartOnlyEntryType(type == 199 ? kDirect199 : type)) out.push_back({type, false});
        out.push_back({type, true});
    }
    return out;
}

class CatalogueRun : public testing::TestWithParam<RunCase> {};

/// The whole run of `c`; with `sleepingWaits`, the tool's waits sleep until something is due,
/// as the program's do, instead of passing every millisecond.
void updatesTheDeviceThroughItsOwnEntry(const RunCase& c, bool sleepingWaits) {
    const std::uint32_t layout = kRandomKey.contains(c.type) ? kKeyedLayout : kLayout;
    const Bytes older = sizedImage(layout, c.type, "1.00", 1);
    const Bytes newer = sizedImage(layout, c.type, "1.01", 2);
    sim::DeviceConfig config = updatingDevice(c.type, older, newer);
    config.cardAddress = kCardAddress;
    CommandLineRun run(newer, EntryKind::Sized, config);
    if (sleepingWaits) run.wakeOnlyWhenDue();
    if (kInLoaderBeforeTheRun.contains(c.type)) {
        run.device.powerCycle();
    } else if (c.restartEntry) {
        run.tool.options.CBrst = {true, true};
    } else if (kServiceFunction.contains(c.type)) {
        run.host.after(3'000, [&run] { run.device.serviceFunction(); });
    }
    if (kCards.contains(c.type) && !c.restartEntry) run.op.pickTag(255);
    std::optional<PowerCycler> cycler;
    if (c.restartEntry || !kServiceFunction.contains(c.type)) cycler.emplace(run);

    if (kNoEntry.contains(c.type)) {
        EXPECT_EQ(run.run() & 0xFF, 3u) << run.console();
        EXPECT_TRUE(run.showed("not supported")) << run.console();
        EXPECT_TRUE(run.device.memory() == older);
        return;
    }
    EXPECT_EQ(run.run() & 0xFF, 6u) << run.console();

    EXPECT_EQ(run.tool.marks.entryProcedure, procedureOf(c.type));
    Bytes expected = newer;
    if (kRandomKey.contains(c.type)) {
        const Bytes& memory = run.device.memory();
        ASSERT_GE(memory.size(), kKeyOffset + 4);
        const std::uint8_t a = memory[kKeyOffset];
        const std::uint8_t b = memory[kKeyOffset + 1];
        EXPECT_GE(b, 28);
        expected[kKeyOffset] = a;
        expected[kKeyOffset + 1] = b;
        expected[kKeyOffset + 2] = static_cast<std::uint8_t>(255 - a);
        expected[kKeyOffset + 3] = static_cast<std::uint8_t>(255 - b);
    }
    EXPECT_TRUE(run.device.memory() == expected) << run.console();
    EXPECT_EQ(run.showed("firmware successfully updated"), !kNoSuccessLine.contains(c.type)) << run.console();
    EXPECT_EQ(run.host.sleptForGood(), 0u);
}

TEST_P(CatalogueRun, UpdatesTheDeviceThroughItsOwnEntry) { updatesTheDeviceThroughItsOwnEntry(GetParam(), false); }

TEST_P(CatalogueRun, UpdatesTheDeviceWithWaitsThatSleepUntilSomethingIsDue) {
    updatesTheDeviceThroughItsOwnEntry(GetParam(), true);
}

INSTANTIATE_TEST_SUITE_P(EveryType, CatalogueRun, testing::ValuesIn(runCases()),
                         [](const testing::TestParamInfo<RunCase>& info) {
                             return "Type" + std::to_string(info.param.type) +
                                    (info.param.restartEntry ? "Restart" : "");
                         });

/// How often `part` occurs in `whole`.
std::size_t occurrences(const std::string& whole, const Bytes& part) {
    const std::string needle(part.begin(), part.end());
    std::size_t n = 0;
    for (std::size_t at = whole.find(needle); at != std::string::npos; at = whole.find(needle, at + 1)) ++n;
    return n;
}

TEST(CatalogueRun, AnExpanderProgrammedDirectlyThatStaysSilentIsAskedThreeTimes) {
    const Bytes image = sizedImage(kLayout, 199, "1.01", 2);
    sim::DeviceConfig config = sim::DeviceConfig::holding(199, sizedImage(kLayout, 199, "1.00", 1));
    config.faults.silent = true;
    CommandLineRun run(image, EntryKind::Sized, config);

    EXPECT_EQ(run.run() & 0xFF, 3u) << run.console();

    std::string wire;
    for (const std::string& w : run.line.host().writes()) wire += w;
    const EntryConstants& entry = run.tool.settings.entry;
    EXPECT_EQ(occurrences(wire, entry.phrase199), 2u); // the first two attempts at 19200
    EXPECT_EQ(occurrences(wire, entry.request199), 1u); // the third at 115200
}

} // namespace
} // namespace isp::test
