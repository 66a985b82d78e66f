// The in-house permission server's protocol as the tool speaks it: the check sum, the
// scrambling, the request and the reply checks, the endpoint file, and whole exchanges with a
// server on loopback in virtual time.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "platform/Checksums.h"
#include "programming/service/PermissionExchange.h"
#include "sim/PermissionServer.h"
#include "support/ContainerFixture.h"
#include "support/LoopbackPermissionServer.h"
#include "support/ProgrammingFixture.h"
#include "support/SerialFixture.h"
#include "transport/PermissionMessage.h"
#include "transport/ServerEndpoint.h"

namespace isp {
namespace ISP_TEST_FILE {

using sim::PermissionAnswer;

// The span views the caller's characters without copying them, so the text must outlive every use
// of the result. The literals and the named strings passed below do.
std::span<const std::uint8_t> bytes(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// The settings are loaded once, on the first call, and kept in a static, so the returned reference
// stays valid for the whole run and the tests here share the same built-in key, texts and check
// start.
const PermissionConstants& constants() {
    static const Settings settings = loadSettings();
    return settings.permission;
}

// Each byte is added to the running value, which is then rotated left by one bit. From 0x1357,
// adding 0x61 gives 0x13B8 and rotating gives 0x2770; 0x62 leads to 0x4FA4, and 0x63 to 0x5007 and
// then 0xA00E. With no bytes the start value comes back unchanged.
TEST(AddRotate32, AddsThenRotatesEveryByteIn32Bits) {
    EXPECT_EQ(AddRotate32(bytes("abc"), 0x1357), 0xA00Eu);
    EXPECT_EQ(AddRotate32(bytes("abc"), 0x80000000), 0x55Au) << "the top bit comes round to the bottom";
    EXPECT_EQ(AddRotate32(bytes("abc"), 0xFFFFFFFF), 0x54Eu) << "the sum wraps in 32 bits";
    EXPECT_EQ(AddRotate32({}, 0x12345678), 0x12345678u);
}

TEST(PermissionScrambling, IsByteExactAndUndoneByUnscrambling) {
    // Key 5D A3 17 C8 6E 29 B4 of the built-in settings; each byte feeds the next, the first
    // is fed by the length.
    std::string message = "ISP-01";
    ScramblePermissionMessage(message, constants().key);
    EXPECT_EQ(message, std::string("\x3C\xF7\x62\xD6\x24\x38"));
    UnscramblePermissionMessage(message, constants().key);
    EXPECT_EQ(message, "ISP-01");

    // This message is as long as a whole request and so outruns the seven-byte key. Multiplying by
    // 37 gives 224 different byte values, among them zero and values above 0x7F, so the round trip
    // also covers bytes that are not text.
    std::string longer(224, '\0');
    for (std::size_t i = 0; i < longer.size(); ++i) longer[i] = static_cast<char>(i * 37);
    std::string scrambled = longer;
    ScramblePermissionMessage(scrambled, constants().key);
    EXPECT_NE(scrambled, longer);
    UnscramblePermissionMessage(scrambled, constants().key);
    EXPECT_EQ(scrambled, longer);
}

// The plain layout is 12 bytes of tag, 16 of text, two descriptions of 96 bytes padded with
// spaces, and 4 bytes of check, which makes 224. The check stops at byte 216, so the last four
// bytes of the second description, 216 to 219, lie outside it.
TEST(PermissionRequest, CarriesTagTextDescriptionsInTheirPlacesAndTheCheckOfTheFirst216Bytes) {
    const std::string tag = "ABCDEFGHIJKL";
    std::string wire = PermissionRequest(tag, constants().updateText, "Device v1.00", "Firmware v1.01", constants());
    ASSERT_EQ(wire.size(), 224u);
    UnscramblePermissionMessage(wire, constants().key);
    EXPECT_EQ(wire.substr(0, 12), tag);
    EXPECT_EQ(wire.substr(12, 16), constants().updateText);
    EXPECT_EQ(wire.substr(28, 96), "Device v1.00" + std::string(84, ' '));
    EXPECT_EQ(wire.substr(124, 96), "Firmware v1.01" + std::string(82, ' '));
    const std::uint32_t check = AddRotate32(bytes(std::string_view(wire).substr(0, 216)), constants().checkStart);
    // The check travels with its low byte first. It is compared after unscrambling, because it is
    // computed over the plain text and then scrambled with the rest.
    EXPECT_EQ(wire.substr(220), std::string({char(check), char(check >> 8), char(check >> 16), char(check >> 24)}));

    // A description longer than its place moves what follows; the whole stops at 255 bytes.
    std::string longWire =
        PermissionRequest(tag, constants().updateText, std::string(150, 'x'), std::string(150, 'y'), constants());
    // The first description starts at 28 and runs to 178 instead of 124. That leaves 255 - 178 =
    // 77 bytes for the second, so its tail and the check are cut off.
    EXPECT_EQ(longWire.size(), 255u);
    UnscramblePermissionMessage(longWire, constants().key);
    EXPECT_EQ(longWire.substr(28, 150), std::string(150, 'x'));
    EXPECT_EQ(longWire.substr(178), std::string(77, 'y'));
}

/// The server's replies to one request of the tool's.
std::string serverReply(PermissionAnswer answer, const std::string& tag) {
    sim::PermissionServer server(constants(), answer);
    server.splitMs = 0;
    std::string reply;
    for (const auto& piece :
         server.receive(PermissionRequest(tag, constants().checkText, constants().modelText, "", constants())))
        reply += piece.bytes;
    return reply;
}

TEST(PermissionReply, OnlyAnExactGrantForTheTagCounts) {
    const std::string tag = "0123456789AB";
    const struct {
        PermissionAnswer answer;
        bool granted;
    } cases[] = {
        {PermissionAnswer::Grant, true},      {PermissionAnswer::Split, true},
        {PermissionAnswer::Refuse, false},    {PermissionAnswer::WrongTag, false},
        {PermissionAnswer::WrongCheck, false}, {PermissionAnswer::Long, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.answer));
        const std::string reply = serverReply(c.answer, tag);
        ASSERT_FALSE(reply.empty());
        EXPECT_EQ(IsPermissionGranted(reply, tag, constants()), c.granted);
    }
    // The two tags differ in their last character alone, so a comparison that stopped short of the
    // twelfth byte would pass this grant.
    EXPECT_FALSE(IsPermissionGranted(serverReply(PermissionAnswer::Grant, tag), "0123456789AC", constants()))
        << "a grant for another tag";
    // The length has to match exactly: 33 bytes are one too many, and a grant cut to 31 bytes is
    // refused as well.
    EXPECT_EQ(serverReply(PermissionAnswer::Long, tag).size(), 33u);
    EXPECT_FALSE(IsPermissionGranted(serverReply(PermissionAnswer::Grant, tag).substr(0, 31), tag, constants()));
}

// A request for another model or with a damaged byte gets no reply at all, not a refusal, and does
// not enter the list of heard requests. The exchange tests below count on that list to tell how
// many valid requests arrived.
TEST(PermissionServerSide, IgnoresRequestsItCannotCheck) {
    sim::PermissionServer server(constants(), PermissionAnswer::Grant);
    std::string wrongModel = PermissionRequest("0123456789AB", constants().checkText, "OTHER MODEL", "", constants());
    EXPECT_TRUE(server.receive(wrongModel).empty());
    std::string broken = PermissionRequest("0123456789AB", constants().checkText, constants().modelText, "", constants());
    // Byte 100 lies inside the first description, which fills 28 to 123, and so within the 216
    // bytes that the check covers. One flipped bit is enough to make the request unacceptable.
    broken[100] = static_cast<char>(broken[100] ^ 1);
    server.connectionOpened();
    EXPECT_TRUE(server.receive(broken).empty());
    EXPECT_TRUE(server.heard().empty());
}

// Each case is a one-line section with one bad value. The message must give the file, the line and
// the full key, so that the user can find the entry, but must not repeat the value, since the key
// and the texts are secrets.
TEST(PermissionSettings, ABadValueIsReportedByItsKeyWithoutRepeatingIt) {
    const struct {
        std::string text;
        std::string key;
        std::string secret; ///< must not appear in the message
    } cases[] = {
        {"key = \"5D A3 17 C8 6E 29 QZ\"", "permission.key", "QZ"},
        {"key = \"5D A3 17 C8 6E 29\"", "permission.key", "5D A3"},
        {"permissionText = \"SECRET-WORD\"", "permission.permissionText", "SECRET"},
        {"checkText = \"SECRET-CHECK-TEXT-17\"", "permission.checkText", "SECRET"},
        {"modelText = \"SECRET\"", "permission.modelText", "SECRET"},
        {"port = 0", "permission.port", ""},
        {"host = \"\"", "permission.host", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        try {
            loadSettings("[permission]\n" + c.text + "\n", "isp.toml");
            // Reached when loading did not throw. The failure does not end the loop, so the
            // remaining cases still run.
            ADD_FAILURE() << "accepted";
        } catch (const SettingsError& e) {
            const std::string message = e.what();
            EXPECT_NE(message.find("isp.toml:2: key '" + c.key + "'"), std::string::npos) << message;
            // Searching for an empty string succeeds at position 0, so the cases without a secret
            // have to skip this check or they would fail.
            if (!c.secret.empty()) {
                EXPECT_EQ(message.find(c.secret), std::string::npos) << message;
            }
        }
    }
    const Settings good = loadSettings("[permission]\nhost = \"10.0.0.2\"\nport = 4000\n", "isp.toml");
    EXPECT_EQ(good.permission.host, "10.0.0.2");
    EXPECT_EQ(good.permission.port, 4000);
}

// The host must not be empty, and the port must be plain digits from 1 to 65535 up to the end of
// the line, which a CR or LF closes. A sign, a trailing space or a second colon makes the line
// invalid, and the result is then empty rather than a partial endpoint.
TEST(ServerEndpoint, TheFirstLineNamesHostAndPort) {
    const struct {
        std::string line;
        std::optional<std::string> endpoint;
    } cases[] = {
        {"10.1.2.3:60789", "10.1.2.3:60789"},
        {"server.local:1\r\nsomething else", "server.local:1"},
        {"h:65535\nx", "h:65535"},
        {"a:b:80", std::nullopt}, // the port is all that follows the first colon
        {"server.local", std::nullopt},
        {":60789", std::nullopt},
        {"host:0", std::nullopt},
        {"host:70000", std::nullopt},
        {"host:", std::nullopt},
        {"host:80 ", std::nullopt},
        {"host:+80", std::nullopt},
        {"host:-1", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const auto endpoint = ParseEndpointLine(c.line);
        ASSERT_EQ(endpoint.has_value(), c.endpoint.has_value());
        if (endpoint) {
            EXPECT_EQ(endpoint->text(), *c.endpoint);
            EXPECT_TRUE(endpoint->fromFile);
        }
    }
    // The 254 letters and the colon fill the 255 bytes exactly, so the port digits are cut off and
    // the line reads like one with an empty port.
    EXPECT_FALSE(ParseEndpointLine(std::string(254, 'h') + ":80").has_value()) << "a line is read to 255 bytes";
}

// The order is no file, valid file, valid file that is not allowed, and file with a port out of
// range. All but the second give the built-in address, so a bad file is no error but counts as
// absent.
TEST(ServerEndpoint, TheFileIsReadOnlyWhenAllowedAndValid) {
    test::TempDir dir;
    const ServerEndpoint builtIn = ChooseEndpoint(constants(), dir.path(), true);
    EXPECT_EQ(builtIn.text(), "127.0.0.1:60789") << "no file";
    EXPECT_FALSE(builtIn.fromFile);
    // The temporary stream is closed at the end of the statement, so the text is on disk before
    // the next line reads it. The later write to the same name replaces this content.
    std::ofstream(dir / "ISS.txt") << "10.0.0.9:4000\r\n";
    EXPECT_EQ(ChooseEndpoint(constants(), dir.path(), true).text(), "10.0.0.9:4000");
    EXPECT_EQ(ChooseEndpoint(constants(), dir.path(), false).text(), "127.0.0.1:60789");
    std::ofstream(dir / "ISS.txt") << "10.0.0.9:70000\r\n";
    EXPECT_EQ(ChooseEndpoint(constants(), dir.path(), true).text(), "127.0.0.1:60789");
}

/// A tool with a permission server on loopback, its console written down.
struct Exchange : test::SerialFixture {
    explicit Exchange(PermissionAnswer answer = PermissionAnswer::Grant) : server(host, tool.settings, answer) {
        tool.tcpClient = &server;
        // The endpoint file is looked for beside the executable, so this path makes the temporary
        // directory the place where a test puts its ISS.txt.
        tool.executablePath = dir / "isp";
        tool.console.attach(transcript);
        tool.run.randomTag = "0123456789AB";
    }
    // The members are destroyed before the base that holds the tool, so the console must let go of
    // the transcript here, while it still exists.
    ~Exchange() { tool.console.detach(transcript); }
    Exchange(const Exchange&) = delete;
    Exchange& operator=(const Exchange&) = delete;

    // Runs an update request with fixed descriptions and counts the calls of the step that follows
    // each attempt.
    bool update(bool fileAllowed) {
        return UpdateRequest(tool, "Device v1.00", "Firmware v1.01", fileAllowed, [this] { ++afterAttempts; });
    }

    test::TempDir dir;
    test::LoopbackPermissionServer server;
    test::ConsoleTranscript transcript;
    unsigned afterAttempts = 0;
};

// On success the run's tag is replaced by a fresh one of 12 characters. The request itself still
// carried the old tag, and the reply had to echo it.
TEST(PermissionCheck, AQuickGrantShowsNothingAndRenewsTheTag) {
    Exchange f;
    const std::uint32_t start = f.host.tickMs();
    EXPECT_TRUE(PermissionCheck(f.tool));
    EXPECT_LT(f.host.tickMs() - start, 900u);
    EXPECT_TRUE(f.transcript.lines.empty()) << "answered within 0.9 s: no status line";
    EXPECT_EQ(f.server.endpoints, std::vector<std::string>{"127.0.0.1:60789"});
    ASSERT_EQ(f.server.server.heard().size(), 1u);
    EXPECT_EQ(f.server.server.heard()[0].tag, "0123456789AB");
    EXPECT_FALSE(f.server.server.heard()[0].updateRequest);
    EXPECT_EQ(f.tool.run.randomTag.size(), 12u);
    EXPECT_NE(f.tool.run.randomTag, "0123456789AB") << "a granted permission renews the tag";
}

TEST(PermissionCheck, MakesItsTagWhenTheRunHasNone) {
    Exchange f;
    f.tool.run.randomTag.clear();
    EXPECT_TRUE(PermissionCheck(f.tool));
    ASSERT_EQ(f.server.server.heard().size(), 1u);
    EXPECT_EQ(f.server.server.heard()[0].tag.size(), 12u);
}

// An attempt that is answered with anything but a valid grant ends at once, while one without an
// answer in time, or without a connection, uses up its time. In either case five attempts are
// made, the tag stays as it was, and the run is not marked as timed out, which keeps a refusal
// apart from a stop.
TEST(PermissionCheck, FiveAttemptsWithoutAGrantAreARefusal) {
    const struct {
        PermissionAnswer answer;
        bool noServer;
        unsigned heard;
        bool slow; ///< the attempts take their whole time: the status line shows
    } cases[] = {
        {PermissionAnswer::Refuse, false, 5, false},    {PermissionAnswer::Silent, false, 5, true},
        {PermissionAnswer::Late, false, 5, true},       {PermissionAnswer::WrongTag, false, 5, false},
        {PermissionAnswer::WrongCheck, false, 5, false}, {PermissionAnswer::Long, false, 5, false},
        {PermissionAnswer::Grant, true, 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.answer));
        Exchange f(c.answer);
        f.server.refuseConnections = c.noServer;
        EXPECT_FALSE(PermissionCheck(f.tool));
        // The endpoint is noted for each attempt to connect, even a refused one. With no server
        // the list therefore has five entries although no request was heard.
        EXPECT_EQ(f.server.endpoints.size(), 5u);
        EXPECT_EQ(f.server.server.heard().size(), c.heard);
        EXPECT_EQ(f.tool.run.randomTag, "0123456789AB");
        EXPECT_FALSE(f.tool.run.timedOut);
        if (!c.slow) {
            EXPECT_TRUE(f.transcript.lines.empty()) << "five quick refusals take less than 0.9 s";
            continue;
        }
        ASSERT_EQ(f.transcript.lines.size(), 1u) << "the status shows once, after 0.9 s";
        EXPECT_EQ(f.transcript.lines[0].text, "Checking LANGUAGE SERVER");
    }
}

// Five attempts of 3000 ms make 15,000 ms. The 100 ms of slack allow for small steps between the
// attempts but for no real pause.
TEST(PermissionCheck, EachAttemptLastsThreeSeconds) {
    Exchange f(PermissionAnswer::Silent);
    const std::uint32_t start = f.host.tickMs();
    EXPECT_FALSE(PermissionCheck(f.tool));
    const std::uint32_t took = f.host.tickMs() - start;
    EXPECT_GE(took, 5u * 3000u);
    EXPECT_LT(took, 5u * 3000u + 100u);
}

// The second piece comes 300 ms after the first, well within the attempt. Judging the first piece
// by itself would fail on its length and cost a second connection.
TEST(PermissionCheck, AReplyInTwoPiecesIsTakenWhole) {
    Exchange f(PermissionAnswer::Split);
    f.server.server.splitMs = 300;
    EXPECT_TRUE(PermissionCheck(f.tool));
    EXPECT_EQ(f.server.endpoints.size(), 1u) << "the first piece alone is not read as a reply";
}

// The first check is granted at once and the second uses all five attempts, which gives 1 + 5 = 6
// requests. The renewed tag is what makes the old reply worthless.
TEST(PermissionCheck, AReplayedReplyGrantsNothingAfterTheGrant) {
    Exchange f(PermissionAnswer::Replay);
    EXPECT_TRUE(PermissionCheck(f.tool));
    EXPECT_FALSE(PermissionCheck(f.tool)) << "the old reply echoes the old tag";
    EXPECT_EQ(f.server.server.heard().size(), 6u);
    EXPECT_NE(f.server.server.heard()[1].tag, f.server.server.heard()[0].tag);
}

// The first silent attempt ends at about 3000 ms, so the stop at 4000 ms falls into the second. No
// third connection may follow, and the timed-out mark tells the caller that this was a stop and
// not a refusal.
TEST(PermissionCheck, AStopEndsTheExchangeAtOnce) {
    Exchange f(PermissionAnswer::Silent);
    f.host.after(4'000, [&f] { f.tool.run.requestStop(); });
    EXPECT_FALSE(PermissionCheck(f.tool));
    EXPECT_LT(f.host.tickMs(), 4'100u);
    EXPECT_EQ(f.server.endpoints.size(), 2u);
    EXPECT_TRUE(f.tool.run.timedOut);
}

// The pieces arrive 100 ms apart, later than the 50 ms left on the countdown. A check that obeyed
// the old value would give up between them and report a stop.
TEST(PermissionCheck, AStaleCountdownIsNoStop) {
    Exchange f(PermissionAnswer::Split);
    f.server.server.splitMs = 100;
    f.tool.run.timeoutMs = 50; // left by an earlier wait
    EXPECT_TRUE(PermissionCheck(f.tool));
    EXPECT_FALSE(f.tool.run.timedOut);
}

// The step runs after a granted attempt as well as after a failed one: once for a grant at the
// first try, five times when each attempt is refused.
TEST(UpdateRequest, DescribesDeviceAndFirmwareAndRunsTheStepAfterEachAttempt) {
    Exchange f;
    EXPECT_TRUE(f.update(false));
    ASSERT_EQ(f.server.server.heard().size(), 1u);
    const sim::HeardRequest& heard = f.server.server.heard()[0];
    EXPECT_TRUE(heard.updateRequest);
    EXPECT_EQ(heard.first, "Device v1.00");
    EXPECT_EQ(heard.second, "Firmware v1.01");
    EXPECT_EQ(f.afterAttempts, 1u);
    EXPECT_TRUE(f.transcript.lines.empty()) << "the built-in server is not named";

    Exchange refused(PermissionAnswer::Refuse);
    EXPECT_FALSE(refused.update(false));
    EXPECT_EQ(refused.afterAttempts, 5u);
}

// Each attempt starts the run's countdown at 3200 and gives up when it falls to about 200, which
// is 3000 ms. As the countdown never reaches its end, five silent attempts leave the run unmarked.
TEST(UpdateRequest, RunsOnTheRunsCountdownFrom3200To200) {
    Exchange f(PermissionAnswer::Silent);
    const std::uint32_t start = f.host.tickMs();
    EXPECT_FALSE(f.update(false));
    const std::uint32_t took = f.host.tickMs() - start;
    EXPECT_GE(took, 5u * 3000u);
    EXPECT_LT(took, 5u * 3000u + 100u);
    EXPECT_FALSE(f.tool.run.timedOut);
}

// An address taken from the file is shown even when the grant comes quickly, unlike the delayed
// status line of the permission check. If nothing answers there, all five attempts stay with that
// address and do not fall back to the built-in one; the fallback is for a file that does not
// parse.
TEST(UpdateRequest, AnEndpointFileIsUsedAndShownAtOnceWhenAllowed) {
    Exchange f;
    std::ofstream(f.dir / "ISS.txt") << "127.0.0.1:60789\r\n";
    EXPECT_TRUE(f.update(true));
    ASSERT_EQ(f.transcript.lines.size(), 1u);
    EXPECT_EQ(f.transcript.lines[0].text, "Connecting to 127.0.0.1:60789");

    Exchange elsewhere(PermissionAnswer::Grant);
    std::ofstream(elsewhere.dir / "ISS.txt") << "127.0.0.1:4000";
    EXPECT_FALSE(elsewhere.update(true)) << "no server listens there";
    EXPECT_EQ(elsewhere.server.endpoints, std::vector<std::string>(5, "127.0.0.1:4000"));

    Exchange invalid(PermissionAnswer::Grant);
    std::ofstream(invalid.dir / "ISS.txt") << "127.0.0.1:0";
    EXPECT_TRUE(invalid.update(true)) << "an invalid file leaves the built-in server";
    EXPECT_EQ(invalid.server.endpoints, std::vector<std::string>{"127.0.0.1:60789"});
    EXPECT_TRUE(invalid.transcript.lines.empty());
}

} // namespace
} // namespace isp
