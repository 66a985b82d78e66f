/*
 * Pins down the contents of two lookup tables. The device catalogue is swept code by code for its
 * size and distinct names, then single rows are checked for the chip suffix and for wording that
 * must stay in the name. The legacy version table is checked through the rows it starts with, rows
 * added from text, and the errors for rows it refuses.
 */
#include <gtest/gtest.h>

#include <set>

#include "devices/DeviceCatalogue.h"
#include "firmware/LegacyVersionTable.h"

namespace isp {
namespace ISP_TEST_FILE {

TEST(DeviceCatalogue, HasExactlyTheListedCodesWithDistinctNames) {
    std::set<std::string_view> names;
    int rows = 0;
    for (unsigned code = 0; code <= 1000; ++code)
        if (auto e = DeviceCatalogue::find(static_cast<std::uint16_t>(code))) {
            ++rows;
            names.insert(e->name);
        }
    EXPECT_EQ(rows, 227);
    // The set drops repeats, so two rows sharing a name would leave 226 here while rows still says
    // 227.
    EXPECT_EQ(names.size(), 227u);
}

TEST(DeviceCatalogue, LookupSetsAndClearsTheChipSuffix) {
    // Starts with leftover text and is reused throughout, so a lookup that fails to clear it shows
    // up.
    std::string suffix = "stale";
    for (std::uint16_t code : {0, 106, 145, 263, 512}) {
        // The lookup takes the code by reference and sets it to 0 when there is no such device, as
        // checked below.
        std::uint16_t c = code;
        EXPECT_EQ(catalogueLookup(c, suffix), "???");
        EXPECT_EQ(c, 0);
        EXPECT_EQ(suffix, "");
    }
    std::uint16_t c = 36;
    catalogueLookup(c, suffix);
    EXPECT_EQ(suffix, " (W78E365)");
    // Code 37 has no suffix, so the one left by code 36 must be gone afterwards.
    c = 37;
    catalogueLookup(c, suffix);
    EXPECT_EQ(suffix, "");
    c = 254;
    EXPECT_EQ(catalogueLookup(c, suffix), "Other 24MHz device");
    c = 255;
    EXPECT_EQ(catalogueLookup(c, suffix), "Other 12MHz device");
    c = 104;
    catalogueLookup(c, suffix);
    EXPECT_EQ(suffix, " (Nuvoton W78E058)");
}

TEST(DeviceCatalogue, NamesOtherPartsRelyOn) {
    for (std::uint16_t code : {27, 33, 40, 61})
        EXPECT_NE(DeviceCatalogue::find(code)->name.find("SIM300/SIM900"), std::string_view::npos) << code;
    auto endsWith = [](std::string_view s, std::string_view t) { return s.size() >= t.size() && s.substr(s.size() - t.size()) == t; };
    for (std::uint16_t code = 193; code <= 198; ++code) EXPECT_TRUE(endsWith(DeviceCatalogue::find(code)->name, "(STM32F100)"));
    EXPECT_TRUE(endsWith(DeviceCatalogue::find(201)->name, "(STM32F102)"));
    for (std::uint16_t code = 202; code <= 207; ++code) EXPECT_TRUE(endsWith(DeviceCatalogue::find(code)->name, "(STM32F030)"));
    // Codes 199 and 200 lie between the STM32F100 and STM32F102 names but must carry no chip in
    // brackets.
    EXPECT_EQ(DeviceCatalogue::find(199)->name.find('('), std::string_view::npos);
    EXPECT_EQ(DeviceCatalogue::find(200)->name.find('('), std::string_view::npos);
    for (std::uint16_t code : {157, 158, 218, 219})
        EXPECT_NE(DeviceCatalogue::find(code)->name.find(DeviceCatalogue::kWirelessControllerDesignation),
                  std::string_view::npos);
    EXPECT_EQ(DeviceCatalogue::find(21)->name, "Module MD-021");
}

TEST(LegacyVersionTable, KnownRowsAndRowsFromAFile) {
    LegacyVersionTable t;
    EXPECT_EQ(t.versionWord(0xFF7B), 0x0102);
    EXPECT_EQ(t.versionWord(0x9BBE), 0xFFFF);
    EXPECT_FALSE(t.versionWord(0x1234));
    // Comments and blank lines are skipped, and 0x is optional. FF7B comes again with the word it
    // already has, which is accepted; only a different word is an error.
    t.addRows("# maker's rows\n1234 0x0345  # 3.45, 12 MHz\n\nFF7B 0102\n", "rows.txt");
    EXPECT_EQ(t.versionWord(0x1234), 0x0345);
    EXPECT_EQ(t.size(), 6u);
}

TEST(LegacyVersionTable, BadRowsNameTheLine) {
    struct Case {
        const char* text;
        const char* expected;
    } cases[] = {
        {"\n\n1234\n", "rows.txt:3: expected two hexadecimal numbers"},
        {"12G4 0100\n", "rows.txt:1: fingerprint and version word must be hexadecimal"},
        {"1234 7100\n", "rows.txt:1: version word bits 14 to 12 must be 0"},
        {"0000 0201\n", "rows.txt:1: fingerprint 0000 already has another version word"},
    };
    for (const auto& c : cases) {
        LegacyVersionTable t;
        try {
            t.addRows(c.text, "rows.txt");
            ADD_FAILURE() << c.text;
        } catch (const LegacyTableError& e) {
            EXPECT_NE(std::string(e.what()).find(c.expected), std::string::npos) << e.what();
        }
    }
}

} // namespace
} // namespace isp
