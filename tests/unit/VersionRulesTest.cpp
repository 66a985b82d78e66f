/*
 * Pins down the version, device type and region request rules that other code relies on, using
 * small tables of inputs and expected answers. Records for the version tests are put together by
 * one helper, which places two leading bytes before the text. The tests share no state, so each
 * can run alone. Loops print the type or argument of a failing case, because the failing line is
 * the same for the whole table.
 */
#include <gtest/gtest.h>

#include "programming/checks/DowngradeLimits.h"
#include "programming/memory/RegionRequest.h"
#include "programming/policy/VersionText.h"
#include "programming/run/TypeConflict.h"

namespace isp {
namespace ISP_TEST_FILE {

std::string record(std::uint8_t type, std::uint8_t mark, const std::string& text) {
    // The casts to char make the braces choose the list constructor, so the string begins with
    // exactly two bytes. A zero type byte, as in record(0, 3, "1.05"), stays part of the string.
    return std::string{static_cast<char>(type), static_cast<char>(mark)} + text;
}

TEST(VersionText, ModuleVersionsShowWithAPoint) {
    EXPECT_EQ(ShownModuleVersion("501"), "5.01");
    EXPECT_EQ(ShownModuleVersion("103"), "1.03");
}

TEST(VersionText, DatedVersionsWithoutBuildCompareAsBuildZero) {
    const std::string device = record(3, 3, "1.12 2019-05-02 ALARM PANEL                     ");
    const std::string file = record(3, 3, "1.12.001 2019-06-01 ALARM PANEL                 ");
    EXPECT_EQ(ComparableVersion(device), "1.12.000 2019-05-02");
    EXPECT_EQ(ComparableVersion(file), "1.12.001 2019-06-01");
    // The two forms first differ at the eighth character, 0 against 1, so plain string order is
    // enough. It would not be if the build were left out of one of them.
    EXPECT_LT(ComparableVersion(device), ComparableVersion(file));
    // The description never takes part: equal versions with other texts compare equal.
    EXPECT_EQ(ComparableVersion(record(3, 3, "1.12 2019-05-02 ENGLISH")),
              ComparableVersion(record(3, 3, "1.12 2019-05-02 POLISH")));
    // Version-only records keep their four characters.
    EXPECT_EQ(ComparableVersion(record(0, 3, "1.05")), "1.05");
}

TEST(VersionText, TheUnknownVersionRecordIsFullAndAboveEveryVersion) {
    // 0x105 does not fit into the record's single type byte; the next check shows that its low
    // byte, 0x05, is what remains.
    const std::string unknown = UnknownVersionRecord(0x105);
    EXPECT_EQ(unknown[0], '\x05');
    EXPECT_EQ(MarkOf(unknown), VersionMark::Valid);
    EXPECT_EQ(RecordText(unknown).substr(0, 16), "?.?? ???\?-?\?-?? ");
    EXPECT_GT(ComparableVersion(unknown), ComparableVersion(record(5, 3, "9.99 2099-12-31")));
}

TEST(DowngradeLimits, TypesOfTheTableHaveTheirLowestVersion) {
    struct Case {
        std::uint16_t type;
        const char* lowest;
    };
    for (const Case c : {Case{19, "6.15"}, Case{104, "6.15"}, Case{53, "1.07"}, Case{55, "1.07"}, Case{196, "2.04"},
                         Case{203, "2.04"}, Case{199, "2.15"}, Case{200, "2.01"}, Case{207, "2.05"}}) {
        // Stops the test on an empty result, since the next line dereferences the optional.
        ASSERT_TRUE(DowngradeLimit(c.type).has_value()) << c.type;
        EXPECT_EQ(*DowngradeLimit(c.type), c.lowest) << c.type;
    }
    // Close neighbours of listed types, such as 20 beside 19 and 208 beside 207, must have no
    // limit.
    for (std::uint16_t type : {1, 20, 24, 51, 208, 30199}) EXPECT_FALSE(DowngradeLimit(type).has_value()) << type;
}

TEST(TypeConflict, PairsOfTheTable) {
    struct Case {
        std::uint16_t hardware, image;
        TypePairRule rule;
    };
    // The order of a pair matters: hardware 14 takes image 15, but hardware 15 with image 14 is a
    // conflict.
    for (const Case c : {Case{14, 15, TypePairRule::AllowedAnnounce}, Case{15, 14, TypePairRule::Conflict},
                         Case{76, 111, TypePairRule::CrossType}, Case{111, 76, TypePairRule::CrossType},
                         Case{44, 110, TypePairRule::CrossTypeNewSerial}, Case{110, 44, TypePairRule::CrossType},
                         Case{110, 110, TypePairRule::SameKeepSerial}, Case{140, 135, TypePairRule::Allowed},
                         Case{135, 140, TypePairRule::Conflict}, Case{19, 19, TypePairRule::Same},
                         Case{19, 56, TypePairRule::Conflict}})
        EXPECT_EQ(RuleForTypes(c.hardware, c.image), c.rule) << c.hardware << " / " << c.image;
}

TEST(TypeConflict, TypesThatNeedTheModuleToNameThem) {
    for (std::uint16_t type : {26, 28, 39, 96, 124, 132, 134, 199, 253, 300})
        EXPECT_TRUE(NeedsIspType(type)) << type;
    for (std::uint16_t type : {1, 27, 101, 123, 133, 254, 255}) EXPECT_FALSE(NeedsIspType(type)) << type;
}

TEST(RegionRequest, NamesOfKnownWordsAndExactDigits) {
    const auto w = FindRegionRequest({"5", "AUTO", "REG=W="});
    ASSERT_TRUE(w.has_value());
    EXPECT_EQ(w->argument, "REG=W=");
    // The length 12 is given because the literal holds zero bytes, at which a plain C string would
    // end: three letters, eight option bytes and the closing 0xAA.
    EXPECT_EQ(w->wanted, std::string("REG\x01\x00\x00\x00\x00\x00\x00\x00\xAA", 12));

    const auto digits = FindRegionRequest({"REG=00000000F8FF7F00="});
    ASSERT_TRUE(digits.has_value());
    EXPECT_EQ(digits->wanted, std::string("REG\x00\x00\x00\x00\xF8\xFF\x7F\x00\xAA", 12));

    // The first valid one counts; invalid ones before it are passed over.
    const auto first = FindRegionRequest({"REG=X=", "REG=0000fcff07000000=", "REG=G=", "REG=B="});
    // REG=X= is no known word and the next has lower-case digits, so both are skipped; REG=G= then
    // wins over the later REG=B=.
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->argument, "REG=G=");
}

TEST(RegionRequest, AnythingElseIsNoRequest) {
    // Each string breaks the form in one way: no closing sign, a digit too many, text after the
    // end, lower-case letters in the name or word, or a character that is no hexadecimal digit.
    for (const char* argument : {"REG=0100000000000000", "REG=01000000000000000=", "REG=0100000000000000=x",
                                 "reg=0100000000000000=", "REG=010000000000000g=", "REG=w=", "REG=W"})
        EXPECT_FALSE(FindRegionRequest({argument}).has_value()) << argument;
    EXPECT_FALSE(FindRegionRequest({"REG=feff030000000000="}).has_value()) << "lower-case digits are ignored";
}

} // namespace
} // namespace isp
