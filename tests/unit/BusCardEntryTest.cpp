/*
 * Drives the bus card search against a scripted wire in simulated time. A test sets the address in
 * the run state, scripts what the bus says through write handlers and timers, calls enter() and
 * then reads the recorded writes, the port settings and the run state. The scripts must be in
 * place before enter(), because the search runs to its end inside that call. Address 255 starts a
 * search through 0 to 15, while the lower addresses used here are asked directly.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "console/ConsoleView.h"
#include "programming/bus/BusCardEntry.h"
#include "support/EntryFixture.h"

namespace isp {
namespace ISP_TEST_FILE {

using test::Bytes;
using test::EntryFixture;

const Bytes kCommand = {'B', 'L', 'Q'};
const Bytes kReply = {'B', 'L', 'A'};
const Bytes kSecondCommand = {'B', 'L', 'N'};
const Bytes kSecondReply = {'B', 'L', 'R'};

// Divisors of 115200: 115200 / 2 = 57600 and 115200 / 6 = 19200.
constexpr std::uint16_t kRunDivisor = 2;     // 57600
constexpr std::uint16_t kRestartDivisor = 6; // 19200

/// Every status the console was given, in order.
struct StatusLog final : ConsoleView {
    void statusWritten(const TAMStatus& console, std::size_t) override { statuses.emplace_back(console.LastStatus()); }
    std::vector<std::string> statuses;
};

// Puts the card address in front of the text, so addressed(3, kCommand) is 03 'B' 'L' 'Q'.
// Commands and replies share this form.
Bytes addressed(std::uint8_t card, const Bytes& tail) {
    Bytes out;
    out.reserve(1 + tail.size());
    out.push_back(card);
    out.insert(out.end(), tail.begin(), tail.end());
    return out;
}

/// A tool about to ask the module bus, its console written down.
struct BusFixture : EntryFixture {
    explicit BusFixture(std::uint16_t type, std::uint16_t busAddress) : EntryFixture(type) {
        tool.run.busAddress = busAddress;
        // This line is added before the log is attached, so the log holds nothing from it.
        tool.console.AMadd("Starting ISP mode");
        tool.console.attach(log);
    }
    // The log is a member and is destroyed before the base part that owns the console, so it has
    // to be detached first or the console would keep a dangling view.
    ~BusFixture() { tool.console.detach(log); }
    // The console refers to this object's log and the wire handler captures this, so a copy would
    // leave both pointing at the other object.
    BusFixture(const BusFixture&) = delete;
    BusFixture& operator=(const BusFixture&) = delete;

    /// The bus says `bytes` (4800 bit/s, even parity) `afterMs` from now.
    void busSays(Bytes bytes, std::uint32_t afterMs) {
        // The bytes are moved into the callback because they are sent later. The device side is
        // set to 4800 even at the moment of sending, since cardAt moves the same line to 57600 for
        // the prompt.
        host.after(afterMs, [this, bytes = std::move(bytes)] {
            line.device().listen({4800, SerialParity::Even});
            line.device().send(std::string(bytes.begin(), bytes.end()));
        });
    }
    /// The card at `card` answers `reply` to `command`; its boot loader then prompts at 57600.
    void cardAt(std::uint8_t card, Bytes command, Bytes reply) {
        // Only the exact frame for this address and command is answered. The reply goes out after
        // 5 ms and the speed changes after 100 ms, so the reply still travels at the bus speed. A
        // later assignment to onWrite replaces this handler.
        wire.onWrite = [this, card, command = std::move(command), reply = std::move(reply)](const test::WireWrite& w) {
            if (w.bytes != addressed(card, command)) return;
            busSays(addressed(card, reply), 5);
            host.after(100, [this] {
                line.device().listen({57600});
                line.device().send("?");
            });
        };
    }

    void enter(bool secondPair = false) {
        // An empty string means that the card type has no second pair. As a named object it
        // outlives the call, so the commands stay valid even where they are held by reference.
        const Bytes none;
        const CardCommands commands{kCommand, kReply, secondPair ? kSecondCommand : none,
                                    secondPair ? kSecondReply : none};
        BusCardEntry(tool, commands, kRunDivisor, kRestartDivisor);
    }

    StatusLog log;
};

TEST(BusCardEntry, AutomaticSearchAsksEachAddressInTurnAndFindsTheCardAtThree) {
    BusFixture f(14, 255);
    f.cardAt(3, kCommand, kReply);
    f.enter();

    EXPECT_FALSE(f.tool.run.timedOut);
    EXPECT_EQ(f.tool.run.busAddress, 3);
    ASSERT_EQ(f.wire.writes.size(), 4u);
    for (std::uint8_t card = 0; card < 4; ++card) {
        const test::WireWrite& w = f.wire.writes[card];
        EXPECT_EQ(w.bytes, addressed(card, kCommand)) << "address " << int(card);
        EXPECT_EQ(w.baud, 4800u);
        EXPECT_EQ(w.parity, SerialParity::Even);
        // Each silent address costs 600 ms of listening after its command and 600 ms before the next.
        if (card > 0) {
            EXPECT_EQ(w.atMs - f.wire.writes[card - 1u].atMs, 1200u) << "address " << int(card);
        }
    }
    EXPECT_EQ(f.log.statuses, (std::vector<std::string>{"#0", "#1", "#2", "#3"}));
    // The answer moves the port from 4800 with even parity to the run speed without parity, where
    // the boot loader prompts.
    EXPECT_EQ(f.portBaud(), 57600u);
    EXPECT_EQ(f.line.host().settings().parity, SerialParity::None);
}

// Two commands for each of the addresses 0 to 15 make 32 writes. Address n has writes 2n and 2n +
// 1, so address 3 has 6 and 7.
TEST(BusCardEntry, WithASecondPairEachAddressGetsTheSecondCommandFirst) {
    BusFixture f(15, 255);
    f.enter(true);

    // Nobody answered: the entry itself does not fail, the confirmation that follows will.
    EXPECT_FALSE(f.tool.run.timedOut);
    EXPECT_EQ(f.tool.run.timeoutMs, 1200u);
    EXPECT_EQ(f.tool.run.busAddress, 255);
    ASSERT_EQ(f.wire.writes.size(), 32u);
    for (std::uint8_t card = 0; card < 16; ++card) {
        EXPECT_EQ(f.wire.writes[2u * card].bytes, addressed(card, kSecondCommand)) << "address " << int(card);
        EXPECT_EQ(f.wire.writes[2u * card + 1].bytes, addressed(card, kCommand)) << "address " << int(card);
    }
    EXPECT_EQ(f.log.statuses.back(), "#15");
    EXPECT_EQ(f.portBaud(), 4800u) << "the run speed is only for a card that answered";
}

TEST(BusCardEntry, EitherReplyOfACardWithTwoPairsFindsIt) {
    for (const bool newer : {true, false}) {
        SCOPED_TRACE(newer ? "answers the second command" : "answers the first command");
        BusFixture f(15, 255);
        f.cardAt(1, newer ? kSecondCommand : kCommand, newer ? kSecondReply : kReply);
        f.enter(true);
        EXPECT_EQ(f.tool.run.busAddress, 1);
        // The last write is the command that was answered, so the search stops right there: a card
        // that answers the second command does not get the first one as well.
        EXPECT_EQ(f.wire.writes.back().bytes, addressed(1, newer ? kSecondCommand : kCommand));
    }
}

// The stray 55 is skipped and 05 is taken as the address of the talking card, so the stop text
// goes to 05. Address 9 gets its command after that.
TEST(BusCardEntry, AnotherCardTalkingIsToldToStopAndTheChosenAddressIsAskedAgain) {
    BusFixture f(14, 9);
    f.busSays({0x55, 0x05, 'X', 'Y', 'Z'}, 100); // a byte above 15 cannot start a text
    f.cardAt(9, kCommand, kReply);
    f.enter();

    ASSERT_GE(f.wire.writes.size(), 2u);
    EXPECT_EQ(f.wire.writes[0].bytes, (Bytes{0x05, '!'}));
    EXPECT_EQ(f.wire.writes[1].bytes, addressed(9, kCommand));
    EXPECT_EQ(f.tool.run.busAddress, 9);
    EXPECT_TRUE(f.log.statuses.empty()) << "a chosen address is not searched for";
}

TEST(BusCardEntry, AnAddressAskedWithoutEndEndsOnlyAnAutomaticRunWith3) {
    const struct {
        const char* what;
        std::uint16_t address;
        bool chatter; ///< another card talks without a pause
    } cases[] = {{"a chosen address nobody answers", 4, false}, {"another card that never stops talking", 255, true}};
    const std::string line = "No answer of the module on the bus at its card address in 30 s";
    for (const auto& c : cases) {
        for (const bool automatic : {true, false}) {
            SCOPED_TRACE(std::string(c.what) + (automatic ? ", automatic" : ", with an operator"));
            BusFixture f(14, c.address);
            f.tool.run.autoMode = automatic;
            // Each call sends one text and books the next in 20 ms. Eight bytes of 11 bits take
            // about 18 ms at 4800 bit/s, so hardly a pause is left. The booked copies refer back
            // to this variable, which must therefore outlive the entry.
            std::function<void()> talk = [&f, &talk] {
                f.busSays({0x07, 'a', 'b', 'c', 'd', 'e', 'f', 'g'}, 0);
                f.host.after(20, talk);
            };
            if (c.chatter) talk();
            // With an operator there is no limit, so this stop at 120 s is what ends the entry. An
            // automatic run has to end before 100 s by itself.
            f.host.after(120'000, [&f] { f.tool.run.requestStop(); });
            f.enter();

            EXPECT_TRUE(f.tool.run.stopRequested);
            EXPECT_EQ(f.tool.host.tickMs() < 100'000, automatic) << "the limit ended it, not the stop";
            EXPECT_EQ(f.tool.console.LastText() == line, automatic) << f.tool.console.LastText();
            if (automatic) {
                // The low byte is compared alone because the exit code can carry an option letter
                // above it.
                EXPECT_EQ(f.tool.run.exitCode & 0xFF, 3u);
            }
        }
    }
}

TEST(BusCardEntry, AMissingPromptIsLeftToTheConfirmation) {
    BusFixture f(14, 4);
    // This card confirms its address but sends no "?", unlike the one made by cardAt. The port
    // must still change to the run speed.
    f.wire.onWrite = [&f](const test::WireWrite& w) {
        if (w.bytes == addressed(4, kCommand)) f.busSays(addressed(4, kReply), 5);
    };
    f.enter();
    EXPECT_FALSE(f.tool.run.timedOut);
    EXPECT_EQ(f.tool.run.busAddress, 4);
    EXPECT_EQ(f.portBaud(), 57600u);
}

TEST(BusCardEntry, UnderRestartEntryNoCardIsAskedAndAStopIsKept) {
    BusFixture f(14, 255);
    f.tool.run.entry.restartEntry = true;
    // Without this stop nothing in the script would end the wait, since the port stays silent.
    f.host.after(30'000, [&f] { f.tool.run.requestStop(); });
    f.enter();

    EXPECT_TRUE(f.wire.writes.empty());
    ASSERT_EQ(f.wire.opens.size(), 1u);
    EXPECT_EQ(f.wire.opens[0].baud, 19200u);
    EXPECT_TRUE(f.tool.run.timedOut) << "the stop must reach the driver";
    EXPECT_EQ(f.tool.run.busAddress, 255);
}

} // namespace
} // namespace isp
