/*
 * Checks how settings are loaded from compiled-in defaults, an override text and an override file.
 * Each test starts from a plain load and compares the overridden result with it, or feeds in a
 * faulty text and inspects the SettingsError. The second argument of loadSettings is the name that
 * error messages put before the line number. The last test covers the choice of the file and then
 * reads it from a temporary directory.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "config/Settings.h"
#include "support/ContainerFixture.h"

namespace isp {
namespace ISP_TEST_FILE {

TEST(Settings, DefaultsAreCompiledIn) {
    const Settings s = loadSettings();
    // The code is seven characters long, the exact length that the bad-file cases demand of an
    // override.
    EXPECT_EQ(s.service.code, "Mode 42");
    EXPECT_NE(s.firmware.imageKeySeed, 0u);
    EXPECT_TRUE(s.ports.empty());
#ifndef _WIN32
    EXPECT_EQ(s.serviceMarkerPath(), "/etc/isp/test.cfg");
#endif
}

TEST(Settings, OverrideReplacesOnlyTheKeysItNames) {
    const Settings base = loadSettings();
    const Settings s = loadSettings("[firmware]\ncheckSeed = 0x1234\n[ports]\nCOM5 = \"/dev/ttyUSB0\"\n", "isp.toml");
    EXPECT_EQ(s.firmware.checkSeed, 0x1234u);
    // Naming one key of a table must leave its neighbours at their defaults, so the override is
    // merged key by key and does not replace the firmware table.
    EXPECT_EQ(s.firmware.imageKeySeed, base.firmware.imageKeySeed);
    EXPECT_EQ(s.service.code, base.service.code);
    EXPECT_EQ(s.ports.at("COM5"), "/dev/ttyUSB0");
}

TEST(Settings, BadFilesNameFileLineAndKey) {
    struct Case {
        const char* text;
        // Searched for as a part of the message, so a case may stop early: the unclosed table
        // header pins only the file and line.
        const char* expected;
    } cases[] = {
        {"[firmware]\n\ncheckSeed = \"seven\"\n", "isp.toml:3: key 'firmware.checkSeed' must be an integer"},
        {"[firmware]\ncheckSeed = -1\n", "isp.toml:2: key 'firmware.checkSeed' must be an integer from 0 to 4294967295"},
        {"[firmware]\ncheckSeed = 0x1_0000_0000\n", "isp.toml:2: key 'firmware.checkSeed'"},
        {"[service]\ncode = \"Mode 420\"\n", "isp.toml:2: key 'service.code' must be exactly 7 characters"},
        {"[firmware]\ncheckseed = 1\n", "isp.toml:2: unknown key 'firmware.checkseed'"},
        {"[ports]\nCOM5 = 5\n", "isp.toml:2: key 'ports.COM5' must be a text"},
        {"ports = 3\n", "isp.toml:1: key 'ports' must be a table"},
        {"[firmware\ncheckSeed = 1\n", "isp.toml:1:"},
        // An even multiplier or no round would lose keys of the serial-number authorisation.
        {"[serialNumber]\nauthMultiplier = 4\n", "isp.toml:2: key 'serialNumber.authMultiplier' must be an odd integer"},
        {"[serialNumber]\nauthRounds = 0\n", "isp.toml:2: key 'serialNumber.authRounds' must be an integer from 1 to 32"},
        {"[usb]\nvendorId = 0x1_0000\n", "isp.toml:2: key 'usb.vendorId' must be an integer from 0 to 65535"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        try {
            loadSettings(c.text, "isp.toml");
            ADD_FAILURE() << "accepted";
        } catch (const SettingsError& e) {
            EXPECT_NE(std::string(e.what()).find(c.expected), std::string::npos) << e.what();
        }
    }
}

TEST(Settings, SealedKeysAreThirtyTwoHexDigitsAndABadOneIsNeverRepeated) {
    const Settings base = loadSettings();
    EXPECT_NE(base.sealed.sendKey, base.sealed.receiveKey);
    // Spaces between the digit groups are ignored and both letter cases are accepted, so 32 digits
    // in four groups give 16 bytes.
    const Settings s = loadSettings("[sealed]\nsendKey = \"00112233 44556677 8899aabb CCDDEEFF\"\n", "isp.toml");
    EXPECT_EQ(s.sealed.sendKey, (Aes128Key{0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xAA, 0xBB,
                                           0xCC, 0xDD, 0xEE, 0xFF}));
    EXPECT_EQ(s.sealed.receiveKey, base.sealed.receiveKey);

    // Too short, too long, a stray character, not a text: the message names the key, never the value.
    for (const char* value : {"\"9A8B7C6D5E4F3A2B1C0D9E8F7A6B5C\"", "\"9A8B7C6D5E4F3A2B1C0D9E8F7A6B5C4D3E\"",
                              "\"9A8B7C6D5E4F3A2B1C0D9E8F7A6B5CXY\"", "0x9A8B7C6D"}) {
        SCOPED_TRACE(value);
        try {
            // The quoted values hold 30 digits, 34 digits, and 30 digits followed by XY; the last
            // value is a bare integer.
            loadSettings(std::string("[sealed]\nreceiveKey = ") + value + "\n", "isp.toml");
            ADD_FAILURE() << "accepted";
        } catch (const SettingsError& e) {
            const std::string what = e.what();
            EXPECT_NE(what.find("isp.toml:2: key 'sealed.receiveKey' must be a 16-byte key"), std::string::npos) << what;
            EXPECT_EQ(what.find("9A8B"), std::string::npos) << what;
        }
    }
}

TEST(Settings, OverrideFileComesFromTheEnvironmentFirst) {
    test::TempDir dir;
    // An empty directory and no environment value give an empty optional, which is not an error.
    EXPECT_FALSE(settingsOverrideFile(dir.path(), nullptr));
    // The temporary stream is destroyed at the end of this statement, so the file is flushed and
    // closed before it is looked up and read.
    std::ofstream(dir / "isp.toml") << "[service]\ncode = \"Code 77\"\n";
    EXPECT_EQ(*settingsOverrideFile(dir.path(), nullptr), dir / "isp.toml");
    // The environment path wins although isp.toml exists in the directory, and it is returned as
    // given.
    EXPECT_EQ(*settingsOverrideFile(dir.path(), "/elsewhere.toml"), "/elsewhere.toml");
    EXPECT_EQ(loadSettingsFile(dir / "isp.toml").service.code, "Code 77");
    // A file that is asked for by name must exist; falling back to the defaults would hide a
    // mistyped path.
    EXPECT_THROW(loadSettingsFile(dir / "missing.toml"), SettingsError);
}

} // namespace
} // namespace isp
