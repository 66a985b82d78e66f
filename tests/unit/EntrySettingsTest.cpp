/*
 * Checks how text written as hexadecimal pairs becomes bytes and how the [entry] section of the
 * settings accepts such text. parseByteString answers with an empty string on success and with the
 * reason on refusal, and hands the bytes out through its last argument. loadSettings reports a bad
 * value by throwing SettingsError, whose text gives the file, line and key. Each test loads its
 * own Settings, so an override made in one does not reach another.
 */
#include <gtest/gtest.h>

#include "config/Settings.h"
#include "platform/ByteString.h"

namespace isp {
namespace ISP_TEST_FILE {

using Bytes = std::vector<std::uint8_t>;

TEST(ByteString, ReadsHexadecimalPairsOfEitherCase) {
    Bytes out;
    // The double blank and the tab are accepted as separators just like one blank.
    EXPECT_EQ(parseByteString("41 42  ff\t0D", {}, out), "");
    EXPECT_EQ(out, (Bytes{0x41, 0x42, 0xFF, 0x0D}));
}

TEST(ByteString, RefusesWhatTheRuleDoesNotAllowAndSaysWhy) {
    // The rule holds a length, a required ending and the flag for FF after every character. An
    // empty rule leaves the limit of 1 to 255 bytes.
    struct Case {
        const char* text;
        ByteStringRule rule;
        const char* why;
    } cases[] = {
        {"41 4G", {}, "\"4G\" is not a hexadecimal pair"},
        {"414", {}, "\"414\" is not a hexadecimal pair"},
        {"4142", {}, "\"4142\" is not a hexadecimal pair"},
        {"", {}, "1 to 255 bytes"},
        {"41 42", {3}, "3 bytes written as hexadecimal pairs separated by blanks, e.g. \"41 42 FF\"; it holds 2 bytes"},
        {"41 0D", {2, "\r\n"}, "ending in 0D 0A; its last bytes differ"},
        {"41 FF 42 00", {4, "", true}, "with FF after every character; byte 4 is not FF"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // The 0x99 is a marker: a parser that cleared the output or stored part of it before
        // refusing would change it.
        Bytes out{0x99};
        const std::string why = parseByteString(c.text, c.rule, out);
        EXPECT_NE(why.find(c.why), std::string::npos) << why;
        EXPECT_EQ(out, Bytes{0x99}) << "a refused value must not be stored";
    }
}

TEST(EntrySettings, DefaultsMeetTheirOwnRules) {
    const Settings s = loadSettings();
    const EntryConstants& e = s.entry;
    EXPECT_EQ(e.phrase1.size(), 16u);
    // Types 1 and 58 differ in the last character only; 6 and 57 in the 8th.
    EXPECT_TRUE(std::equal(e.phrase1.begin(), e.phrase1.end() - 1, e.phrase58.begin()));
    EXPECT_NE(e.phrase1.back(), e.phrase58.back());
    // Characters take two bytes each here, so the 8th one starts at offset 7 * 2 = 14: bytes 0 to
    // 13 agree and byte 14 differs.
    EXPECT_EQ(Bytes(e.phrase6.begin(), e.phrase6.begin() + 14), Bytes(e.phrase57.begin(), e.phrase57.begin() + 14));
    EXPECT_NE(e.phrase6[14], e.phrase57[14]);
    EXPECT_EQ(e.startRequest.size(), 16u);
    EXPECT_EQ(e.request199.size(), 12u);
    EXPECT_EQ(Bytes(e.request178.begin(), e.request178.begin() + 2), (Bytes{0xFF, 0xFF}));
}

TEST(EntrySettings, AnOverrideReplacesAPhraseAndABadOneNamesLineAndKey) {
    const Settings s = loadSettings("[entry]\nphrase10 = \"01 02 03\"\nchallengeState = 7\n", "isp.toml");
    EXPECT_EQ(s.entry.phrase10, (Bytes{1, 2, 3}));
    EXPECT_EQ(s.entry.challengeState, 7);
    // Overriding one phrase must leave the others at their defaults.
    EXPECT_EQ(s.entry.phrase1, loadSettings().entry.phrase1);

    struct Case {
        const char* text;
        const char* expected;
    } cases[] = {
        {"[entry]\n\nphrase1 = \"41 42\"\n", "isp.toml:3: key 'entry.phrase1' must be 16 bytes"},
        {"[entry]\nphrase1 = 41\n", "isp.toml:2: key 'entry.phrase1' must be a text in quotes holding hexadecimal pairs"},
        {"[entry]\nchallengeAddend = 256\n", "isp.toml:2: key 'entry.challengeAddend' must be an integer from 0 to 255"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        try {
            loadSettings(c.text, "isp.toml");
            // Without this line a bad value that was accepted would skip the catch block and pass
            // unnoticed.
            ADD_FAILURE() << "accepted";
        } catch (const SettingsError& e) {
            EXPECT_NE(std::string(e.what()).find(c.expected), std::string::npos) << e.what();
        }
    }
}

} // namespace
} // namespace isp
