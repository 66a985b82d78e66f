/*
 * Checks how firmware images are found in the program's own executable or in its resources, and
 * what the run knows about them afterwards. A test puts sample images into a container, then calls
 * OpenFile for one image or ReadFiles to scan them all. Images that are kept go to the firmware
 * store and a readable line goes to the list, while the run receives the device type, the path and
 * the label. Dialog answers are queued before the call that will ask for them. Several failures
 * set the chosen index back to 0, so an index has to be set again before the next attempt.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "firmware/FirmwareTexts.h"
#include "programming/run/FirmwareLoader.h"
#include "programming/run/LibraryScan.h"
#include "support/LoaderFixture.h"

namespace isp {
namespace ISP_TEST_FILE {

using test::entry;
using test::sizedImage;

class FirmwareLoader : public test::LoaderFixture {};

TEST_F(FirmwareLoader, FirstEntryIsKeptAndListedAndTheSecondIsAbsent) {
    useTypes({146});
    // The index counts from 1; the value 0 is what remains when no entry was found.
    tool.run.choice.firmwareIndex = 1;
    OpenFile(tool, "", 0, 0);
    EXPECT_EQ(tool.run.choice.firmwareIndex, 1);
    EXPECT_EQ(tool.run.deviceType, 146);
    EXPECT_EQ(tool.run.choice.firmwarePath, tool.executablePath.string());
    ASSERT_EQ(tool.firmware.store.size(), 1u);
    EXPECT_EQ(tool.firmware.store[0].deviceType, 146);
    ASSERT_EQ(tool.firmware.list.size(), 1u);
    EXPECT_EQ(tool.firmware.list[0].text, "Control panel CP-146 v1.00 2026-01-01");
    EXPECT_EQ(label(), "MIRAVELD\r\n v1.00 2026-01-01");

    // The container holds one image, so the second lookup runs off the end. The index falls back
    // to 0 and the image stored before is kept.
    tool.run.choice.firmwareIndex = 2;
    OpenFile(tool, "", 0, 0);
    EXPECT_EQ(tool.run.choice.firmwareIndex, 0);
    EXPECT_EQ(tool.firmware.store.size(), 1u);
}

TEST_F(FirmwareLoader, SecondImageOfAFlaggedTypeEndsTheApplication) {
    // The same type twice leaves it open which image is meant, so the scan asks for the
    // application to end instead of picking one.
    useTypes({146, 146});
    ReadFiles(tool);
    EXPECT_TRUE(tool.terminateRequested);
    EXPECT_EQ(op.messageTexts().at(0), texts::kDoublyDefined);
    EXPECT_EQ(op.messages.at(0).kind, MessageKind::Error);
}

TEST_F(FirmwareLoader, TypeUnknownToTheCatalogueIsListedAsUnknown) {
    useTypes({300});
    tool.run.choice.firmwareIndex = 1;
    OpenFile(tool, "", 0, 0);
    EXPECT_TRUE(tool.firmware.store.empty());
    ASSERT_EQ(tool.firmware.list.size(), 1u);
    EXPECT_EQ(tool.firmware.list[0].text.substr(0, 6), "??? v1");
    EXPECT_EQ(tool.run.deviceType, 0);
    // The type read from the image is remembered here, while the device type stays 0 because the
    // catalogue has no such device.
    EXPECT_EQ(tool.run.choice.firmwareType, 300);
}

TEST_F(FirmwareLoader, AfterTheScanTheDefaultTypeComesFromTheStore) {
    useTypes({146, 226});
    ReadFiles(tool);
    // Index and requested type are both 0 here, so OpenFile falls back on the images that
    // ReadFiles has stored. The default is type 226, although 146 comes first in the container.
    OpenFile(tool, "", 0, 0);
    EXPECT_EQ(tool.run.deviceType, 226);
    EXPECT_EQ(label(), "Bus module BM-226\r\n v1.00 2026-01-01");
}

TEST_F(FirmwareLoader, RequestedTypeWithoutASlot) {
    useTypes({146});
    ReadFiles(tool);
    tool.run.choice.firmwareIndex = 0;
    // Type 150 was not among the scanned images. With index 0 this is shown as a read error,
    // unlike the index beyond the store below.
    OpenFile(tool, "", 0, 150);
    EXPECT_EQ(label(), texts::kFileReadError);
    EXPECT_EQ(tool.run.choice.firmwareIndex, 0);

    tool.run.choice.firmwareIndex = 5; // more than the store holds: silent end
    // The label already shows the read error, so its text could not reveal a second one; the
    // number of labels can.
    const auto labelsBefore = op.labels.size();
    OpenFile(tool, "", 0, 150);
    EXPECT_EQ(tool.run.choice.firmwareIndex, 0);
    EXPECT_EQ(op.labels.size(), labelsBefore);
}

TEST_F(FirmwareLoader, ImageWithoutRecordAsksForTheDevice) {
    auto image = sizedImage(146);
    // The image stays intact apart from this byte, so it still loads, but nothing in it names the
    // device and the operator has to choose.
    image[6'400] = 0; // the record kind byte: no valid record
    useContainer({entry(image)});

    tool.run.choice.firmwareIndex = 1;
    // Cancelling leaves no trace: no device type, an empty label and no line in the list.
    op.cancel();
    OpenFile(tool, "", 0, 0);
    EXPECT_EQ(tool.run.deviceType, 0);
    EXPECT_EQ(label(), "");
    EXPECT_TRUE(tool.firmware.list.empty());
    ASSERT_EQ(op.choices.size(), 1u);
    EXPECT_EQ(op.choices[0].caption, "Choose device");
    EXPECT_EQ(op.choices[0].items.size(), 227u);

    // Ok without a selection does not end the dialog. Together with the cancelled one, that makes
    // three dialogs by the end.
    op.okWithoutSelection(); // asked again
    op.pickTag(61);
    OpenFile(tool, "", 0, 0);
    EXPECT_EQ(op.choices.size(), 3u);
    EXPECT_EQ(tool.run.deviceType, 61);
    EXPECT_EQ(tool.run.choice.lastChosenType, 61);
    EXPECT_EQ(label(), "GSM module GM-061 SIM300/SIM900\r\n ???");
    EXPECT_EQ(tool.firmware.list.at(0).text, "GSM module GM-061 SIM300/SIM900 ??? (W78E365)");
}

TEST_F(FirmwareLoader, OverwriteOnAServiceStationUsesTheLastChosenType) {
    std::ofstream(dir / "test.cfg", std::ios::binary) << "Mode 42\r\n";
    // Overwrite mode is reached here with both the marker file and the "overwrite" argument in
    // place. The type in the image, 146, is then passed over in favour of the operator's choice.
    tool.settings.service.markerPath = (dir / "test.cfg").string();
    tool.args = {"overwrite"};
    useTypes({146});
    tool.run.choice.firmwareIndex = 1;
    op.pickTag(12);
    OpenFile(tool, "", 0, 0); // nothing chosen yet: asked, and remembered
    EXPECT_EQ(tool.run.deviceType, 12);
    EXPECT_TRUE(tool.run.choice.overwriteMode);
    // The second load takes type 12 from the remembered choice, so the number of dialogs stays at
    // one.
    OpenFile(tool, "", 0, 0);
    EXPECT_EQ(tool.run.deviceType, 12);
    EXPECT_EQ(op.choices.size(), 1u);

    // The marker is read again on every load: once its text has changed, the mode ends without a
    // restart and the image's own type 146 counts again.
    std::ofstream(dir / "test.cfg", std::ios::binary) << "Mode 43\r\n";
    OpenFile(tool, "", 0, 0);
    EXPECT_EQ(tool.run.deviceType, 146);
    EXPECT_FALSE(tool.run.choice.overwriteMode);
}

TEST_F(FirmwareLoader, ServiceMarkerMustHoldExactlyTheCode) {
    // The whole content is compared, line end included: a bare line feed, an additional empty line
    // or a small first letter turns the mode off.
    struct Case {
        std::string content;
        bool enabled;
    } cases[] = {{"Mode 42\r\n", true}, {"Mode 42\n", false}, {"Mode 42\r\n\r\n", false}, {"mode 42\r\n", false}};
    for (const auto& c : cases) {
        std::ofstream(dir / "test.cfg", std::ios::binary | std::ios::trunc) << c.content;
        tool.settings.service.markerPath = (dir / "test.cfg").string();
        EXPECT_EQ(serviceModeEnabled(tool.settings), c.enabled) << c.content;
    }
    // A missing marker file means the mode is off and is not an error.
    tool.settings.service.markerPath = (dir / "absent.cfg").string();
    EXPECT_FALSE(serviceModeEnabled(tool.settings));
}

TEST_F(FirmwareLoader, OldModemFirmwareNamesOnlyTheOlderChip) {
    struct Case {
        std::string version, date, shown;
    } cases[] = {{"1.12", "2011-05-20", "GSM module GM-027 SIM300\r\n"},
                 {"1.13", "2012-03-01", "GSM module GM-027 SIM300/SIM900\r\n"}};
    for (const auto& c : cases) {
        ImageSpec spec;
        spec.layout = 6'471;
        spec.record = RecordSpec{3, 27, c.version, c.date, "", 0xFF};
        useContainer({entry(buildSampleImage(spec, LegacyVersionTable{}))});
        tool.run.choice.firmwareIndex = 1;
        OpenFile(tool, "", 0, 0);
        // The prefix ends with the line break, so "SIM300" followed by "/SIM900" cannot pass for
        // the older text.
        EXPECT_EQ(label().substr(0, c.shown.size()), c.shown);
    }
}

TEST_F(FirmwareLoader, PanelSetWithType148FreezesTheLabel) {
    useTypes({148, 26});
    tool.run.choice.firmwareIndex = 1;
    OpenFile(tool, "", 0, 0);
    // Type 148 shows the panel label and also freezes it, which affects the loads that follow.
    EXPECT_EQ(label(), "MIRAVELD\r\n v1.00 2026-01-01");
    EXPECT_TRUE(tool.run.choice.labelFrozen);
    tool.run.choice.firmwareIndex = 2;
    OpenFile(tool, "", 0, 0);
    // The freeze applies to the label alone: the device type still moves on to 26.
    EXPECT_EQ(tool.run.deviceType, 26);
    EXPECT_EQ(label(), "MIRAVELD\r\n v1.00 2026-01-01");
}

TEST_F(FirmwareLoader, TwentyFirstKeptImageLeavesNoSpace) {
    std::vector<std::vector<std::uint8_t>> entries;
    // These are 21 different types, so the check for a type defined twice cannot end the scan
    // before the store is full.
    const std::uint16_t types[] = {146, 147, 148, 152, 153, 169, 170, 171, 172, 173, 174,
                                   175, 241, 242, 243, 244, 245, 246, 247, 248, 131};
    for (auto t : types) entries.push_back(entry(sizedImage(t)));
    useContainer(entries);
    ReadFiles(tool);
    EXPECT_TRUE(tool.terminateRequested);
    EXPECT_EQ(op.messageTexts().at(0), texts::kNoSpace);
    // The first 20 images stay in the store; the 21st sets the request to end.
    EXPECT_EQ(tool.firmware.store.size(), 20u);
}

TEST_F(FirmwareLoader, ListIsSortedAndBlockImagesCarryTheirTag) {
    ImageSpec block;
    block.kind = EntryKind::Block;
    block.blocks = 3;
    block.record = RecordSpec{5, 189, "2.00", "2026-01-01", "", 0xFF};
    const auto blockPlain = buildSampleImage(block, LegacyVersionTable{});
    // The images are put in as 217, 189 and 159 and must be listed by text: the converter first,
    // then BM-189 before BM-217.
    useContainer({entry(sizedImage(217)), entry(blockPlain, EntryKind::Block), entry(sizedImage(159))});
    ReadFiles(tool);
    ASSERT_EQ(tool.firmware.list.size(), 3u);
    EXPECT_EQ(tool.firmware.list[0].text.substr(0, 17), "Bus converter BC-");
    EXPECT_EQ(tool.firmware.list[1].text.substr(0, 17), "Bus module BM-189");
    // The tag is the four bytes at offsets 384 to 387 of the plain block image. The expander list
    // compares it in addition to the version.
    EXPECT_EQ(tool.firmware.list[1].tag, std::string(blockPlain.begin() + 384, blockPlain.begin() + 388));
    EXPECT_EQ(tool.firmware.list[2].text.substr(0, 17), "Bus module BM-217");
}

// Stands in for the program's resources with a single entry, whose name is matched without regard
// to case.
class MemoryResources final : public Resources {
public:
    std::optional<std::span<const std::uint8_t>> find(std::string_view name) const override {
        if (name.size() != 6) return std::nullopt;
        for (std::size_t i = 0; i < 6; ++i)
            if (std::toupper(static_cast<unsigned char>(name[i])) != "PELIX7"[i]) return std::nullopt;
        // The span points into bytes and does not copy them, so bytes may be resized between loads
        // but not while a result is in use.
        return std::span<const std::uint8_t>(bytes);
    }
    std::vector<std::uint8_t> bytes;
};

TEST_F(FirmwareLoader, ResourceImageIsLoadedByName) {
    ImageSpec spec;
    spec.layout = 32'768;
    spec.legacyVersionWord = 0x8201;
    MemoryResources resources;
    // Resources hold images in their stored form, so the sample is converted before it is offered.
    resources.bytes = makeStoredBytes(buildSampleImage(spec, LegacyVersionTable{}), test::defaultSeeds());
    tool.resources = &resources;
    op.pickTag(254);
    // The length passed is 32,772, four more than the layout of 32,768 bytes. The legacy version
    // word 0x8201 is shown as v2.01.
    OpenFile(tool, "PELIX7", 32'772, 0);
    EXPECT_EQ(tool.run.deviceType, 254);
    EXPECT_EQ(label(), "Other 24MHz device\r\n v2.01");
    EXPECT_TRUE(tool.firmware.image.clock24MHz);
    // The image did not come from a file, so no path is kept.
    EXPECT_EQ(tool.run.choice.firmwarePath, "");

    OpenFile(tool, "PELIX7", 32'771, 0); // not a layout
    EXPECT_EQ(label(), texts::kFileReadError);
    resources.bytes.resize(1000); // short
    // The name in small letters is still found, so the error comes from the 1000 bytes being too
    // few for the length asked for.
    OpenFile(tool, "pelix7", 32'772, 0);
    EXPECT_EQ(label(), texts::kFileReadError);
}

TEST_F(FirmwareLoader, AnExecutableThatCannotBeReadIsAReadErrorNotTheEndOfTheEntries) {
    // A system file that promises 4096 bytes and gives a few: every read of the scan fails.
    const std::filesystem::path unreadable = "/sys/devices/system/cpu/online";
    std::error_code ec;
    // Systems without this file, or with one that reports less than 1100 bytes, cannot produce the
    // failing read, so the test is skipped there.
    if (!std::filesystem::is_regular_file(unreadable, ec) || std::filesystem::file_size(unreadable, ec) < 1100)
        GTEST_SKIP() << "no system file whose size promises more than it holds";
    tool.executablePath = unreadable;
    tool.run.choice.firmwareIndex = 1;
    OpenFile(tool, "", 0, 0);
    EXPECT_EQ(tool.run.choice.firmwareIndex, 0);
    // The index becomes 0 for a failed read and for a missing entry alike; the label is what tells
    // the two apart.
    EXPECT_EQ(label(), texts::kFileReadError);
}

TEST_F(FirmwareLoader, DamagedEntryIsAReadError) {
    auto e = entry(sizedImage(146));
    // One flipped bit within the entry is enough: the damage must be noticed before a device type
    // is taken from it.
    e[500] ^= 0x80;
    useContainer({e});
    tool.run.choice.firmwareIndex = 1;
    OpenFile(tool, "", 0, 0);
    EXPECT_EQ(tool.run.choice.firmwareIndex, 0);
    EXPECT_EQ(label(), texts::kFileReadError);
    EXPECT_EQ(tool.run.deviceType, 0);
}

} // namespace
} // namespace isp
