// Finding, identifying and choosing the expanders of a panel's bus, against the simulated
// bus in virtual time.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <set>

#include "devices/DeviceCatalogue.h"
#include "link/session/SendAndCollect.h"
#include "link/session/SendFrame.h"
#include "platform/Checksums.h"
#include "programming/bus/ExpanderList.h"
#include "programming/bus/ExpanderScan.h"
#include "programming/bus/IdentifyExpanders.h"
#include "support/BusFixture.h"

namespace isp::test {
namespace ISP_TEST_FILE {

// Checks how the expanders of a simulated bus are found, identified and offered for choice. The
// lower tests call MaskScan and RangeScanAll directly and compare the addresses found and the
// questions heard on the bus; the others run IdentifyExpanders, which also fills the entries and
// the check list. A test builds its bus, opens it, queues the operator's answers and schedules
// noise or a stop, and only then makes the blocking call. Results are read from the tool's state,
// from the frames the bus heard and from the virtual clock.
std::set<std::uint16_t> answering(const std::array<std::uint16_t, 1024>& types) {
    std::set<std::uint16_t> out;
    for (std::size_t a = 0; a < types.size(); ++a)
        if (types[a] != ExpanderSlot::kAbsent) out.insert(static_cast<std::uint16_t>(a));
    return out;
}

// The type must be in the catalogue, as the result of find() is used without a null check; the
// unknown type 250 is therefore not passed here.
std::string name(std::uint16_t type) { return std::string(DeviceCatalogue::find(type)->name); }

struct MaskCase {
    std::set<std::uint16_t> addresses;
    unsigned questions; ///< 0: not pinned
};

TEST(MaskScan, FindsExactlyTheAnsweringAddressesAndAsksNothingAbove1023) {
    // 1024 addresses are ten bits, so ten levels. With a single expander a level costs one
    // answered question and three unanswered ones: 4 x 10 = 40, whether the address is 5 or 1023.
    // With several addresses the count depends on how they share bits, so it is left open.
    const MaskCase cases[] = {
        // Each level asks both halves that may hold it: one answers at once, the other
        // stays silent three times.
        {{5}, 40},
        {{1023}, 40},
        {{0, 1023}, 0},
        {{3, 100, 511, 512}, 0},
    };
    for (const MaskCase& c : cases) {
        std::vector<sim::ExpanderConfig> expanders;
        for (const std::uint16_t a : c.addresses) expanders.push_back(expanderAt(193, a));
        BusFixture f(193, expanders);
        f.openBus();
        std::array<std::uint16_t, 1024> types{};
        ASSERT_TRUE(MaskScan(f.tool, "Identification", types, bus::kMaskQuestion));
        EXPECT_EQ(answering(types), c.addresses);
        const auto questions = f.heardWith(bus::kMaskQuestion);
        if (c.questions != 0) {
            EXPECT_EQ(questions.size(), c.questions) << *c.addresses.begin();
        }
        for (const Bytes& q : questions) {
            // Mask and value follow the command byte, high byte first. A value may only set bits
            // that its mask compares: mask 0x0001 with value 0x0003 would fail, because no address
            // could be told apart by the extra bit.
            const unsigned mask = q[1] << 8 | q[2];
            const unsigned value = q[3] << 8 | q[4];
            EXPECT_LT(value, 1024u);
            EXPECT_EQ(value & ~mask, 0u);
        }
    }
}

TEST(MaskScan, SeveralAnswersAtOnceGarbleButStillCount) {
    // Addresses 0..7 answer every question of the first levels together.
    std::vector<sim::ExpanderConfig> expanders;
    // These eight addresses differ only in their lowest three bits, so questions about the other
    // seven bits cannot separate them.
    for (std::uint16_t a = 0; a < 8; ++a) expanders.push_back(expanderAt(193, a));
    BusFixture f(193, expanders);
    f.openBus();
    std::array<std::uint16_t, 1024> types{};
    ASSERT_TRUE(MaskScan(f.tool, "Identification", types, bus::kMaskQuestion));
    // Shows that answers really did overlap; otherwise the count below would say nothing about
    // garbled replies.
    EXPECT_GT(f.bus.counters().collisions, 0u);
    EXPECT_EQ(answering(types).size(), 8u);
}

TEST(RangeScan, SplitsAnsweredRangesDownToSingleAddresses) {
    BusFixture f(190, {expanderAt(190, 3), expanderAt(190, 100)});
    f.openBus();
    ASSERT_TRUE(RangeScanAll(f.tool));
    // Nothing answers "Y" at 126: the group address is 126 with the group bit.
    EXPECT_EQ(f.tool.marks.groupAddress, 0x807E);
    std::set<std::uint16_t> found;
    for (std::size_t a = 0; a < 1024; ++a)
        if (f.tool.expanders.entries[a].type != ExpanderSlot::kAbsent) found.insert(static_cast<std::uint16_t>(a));
    EXPECT_EQ(found, (std::set<std::uint16_t>{3, 100}));
    std::vector<std::pair<unsigned, unsigned>> ranges;
    for (const Bytes& q : f.heardWith(bus::kRangeQuestion)) {
        const std::pair<unsigned, unsigned> r{q[1] << 8 | q[2], q[3] << 8 | q[4]};
        // A range may be asked several times in a row. Dropping the repeats leaves the order in
        // which the ranges were tried.
        if (ranges.empty() || ranges.back() != r) ranges.push_back(r);
    }
    ASSERT_GE(ranges.size(), 3u);
    // 0 to 126 is answered and halved into 0 to 63, which holds 3, and 64 to 126, which holds 100.
    // The upper half is searched for anywhere in the list, since the lower half is split further
    // before or after it.
    EXPECT_EQ(ranges[0], std::make_pair(0u, 126u));
    EXPECT_EQ(ranges[1], std::make_pair(0u, 63u));
    EXPECT_NE(std::find(ranges.begin(), ranges.end(), std::make_pair(64u, 126u)), ranges.end());
    EXPECT_NE(std::find(ranges.begin(), ranges.end(), std::make_pair(100u, 100u)), ranges.end());
    for (const auto& r : ranges) EXPECT_LE(r.second, 126u);
}

/// A bus of the one-by-one family with one of each kind of entry.
struct MixedBus : BusFixture {
    // Address 2 runs the carried version, 9 an older one, 12 is shared by two types, 20 has a type
    // without a list entry, and 30 misses the broadcast switch. That makes six expanders on five
    // addresses.
    MixedBus()
        : BusFixture(193, {
                              expanderAt(193, 2, expanderImage(193, "1.05")),
                              expanderAt(194, 9, expanderImage(194, "1.01")),
                              expanderAt(193, 12, expanderImage(193, "1.05")),
                              expanderAt(194, 12, expanderImage(194, "1.05")),
                              expanderAt(250, 20),
                              late(expanderAt(193, 30, expanderImage(193, "1.00"))),
                          }) {
        for (const std::uint16_t type : {193, 194}) {
            tool.firmware.presence.set(type);
            tool.firmware.list.push_back({name(type) + " v1.05 2026-01-01 (STM32F100)", ""});
        }
        openBus();
    }
    // Static because it is called while the base class is still being constructed, when no member
    // function of this object may be used yet.
    static sim::ExpanderConfig late(sim::ExpanderConfig c) {
        c.lateSwitch = true;
        return c;
    }
    // The address must be in the list, as a missing item is not caught here. Tests therefore check
    // the number of items first.
    [[nodiscard]] const ExpanderItem& item(std::uint16_t address) const { return *tool.expanders.itemAt(address); }
};

TEST(RangeScan, AnswersThatNeverSettleEndOnlyAnAutomaticRunWith3) {
    for (const bool automatic : {true, false}) {
        SCOPED_TRACE(automatic ? "automatic" : "with an operator");
        // One expander, beyond the addresses the range questions cover: it only sets the frames.
        BusFixture f(190, {expanderAt(190, 200)});
        f.tool.run.autoMode = automatic;
        // Every other range question hears a byte of noise: no two outcomes in a row agree.
        std::size_t frames = 0;
        std::size_t questions = 0;
        f.host.onTick([&](std::uint32_t) {
            // Counting the questions goes through every frame heard: only when one was added.
            if (f.bus.heard().size() == frames) return;
            frames = f.bus.heard().size();
            const std::size_t asked = f.heardWith(bus::kRangeQuestion).size();
            if (asked == questions) return;
            questions = asked;
            // Odd questions stay silent and even ones hear a byte, so the outcomes alternate and
            // two equal ones never follow each other.
            if (asked % 2 == 0) f.line.device().send("\x55");
        });
        // Ends the run with an operator, which would otherwise go on asking. At 120 s it lies well
        // beyond the 30 s after which the automatic run gives up, and the 100 s limit below tells
        // the two apart.
        f.host.after(120'000, [&f] { f.tool.run.requestStop(); });
        f.openBus();

        EXPECT_FALSE(RangeScanAll(f.tool));
        EXPECT_EQ(f.host.tickMs() < 100'000, automatic);
        EXPECT_EQ(f.tool.console.LastText() ==
                      "No steady answer on the bus to the range question 0 to 126 in 30 s",
                  automatic)
            << f.tool.console.LastText();
        if (automatic) {
            // Only the low byte is compared, as the higher bits of an exit code can carry the
            // option letter.
            EXPECT_EQ(f.tool.run.exitCode & 0xFF, 3u);
        }
    }
}

TEST(IdentifyExpanders, ListsConflictsAndUnknownTypesAsNotChoosableAndTicksOutdatedOnes) {
    MixedBus f;
    // The answer is queued beforehand because the check list is shown and answered inside
    // IdentifyExpanders.
    f.op.okAsTicked();
    IdentifyExpanders(f.tool);
    ASSERT_FALSE(f.tool.run.timedOut);
    ASSERT_EQ(f.tool.expanders.items.size(), 5u);

    EXPECT_EQ(f.tool.expanders.entries[2].type, 193);
    EXPECT_TRUE(f.item(2).text.starts_with("0x0002 (" + name(193) + "):  v1.05 2026-01-01")) << f.item(2).text;
    EXPECT_TRUE(f.item(2).enabled);
    EXPECT_FALSE(f.item(2).ticked) << "runs the carried version";

    EXPECT_TRUE(f.item(9).enabled);
    EXPECT_TRUE(f.item(9).ticked) << "runs 1.01, 1.05 is carried";

    EXPECT_EQ(f.tool.expanders.entries[12].type, ExpanderSlot::kConflict);
    EXPECT_EQ(f.item(12).text, "0x000C (ADDRESS CONFLICT (MORE THAN ONE EXPANDER ON THIS ADDRESS)");
    EXPECT_FALSE(f.item(12).enabled);

    EXPECT_EQ(f.item(20).text, "0x0014 (UNKNOWN TYPE 250)");
    EXPECT_FALSE(f.item(20).enabled);
    EXPECT_FALSE(f.item(20).ticked);

    // It stayed in its firmware through the broadcast switch, and was switched alone.
    EXPECT_TRUE(f.tool.expanders.lateEntry.test(30));
    EXPECT_EQ(f.tool.expanders.lateEntry.count(), 1u);
    EXPECT_EQ(f.tool.expanders.entries[30].type, 193);
    EXPECT_TRUE(f.item(30).ticked);

    ASSERT_EQ(f.op.checkLists.size(), 1u);
    const CheckListRequest& shown = f.op.checkLists[0];
    EXPECT_EQ(shown.caption, "Choose which ones you want to update");
    // Index 2 is address 12, after 2 and 9: the two expanders there share one row.
    EXPECT_EQ(shown.items[2].tag, 12);
    EXPECT_FALSE(shown.items[2].enabled);
}

TEST(IdentifyExpanders, AddressWithTwoExpandersOfOneTypeButTwoVersionsIsAConflict) {
    BusFixture f(193, {expanderAt(193, 7, expanderImage(193, "1.05")), [] {
                           auto c = expanderAt(193, 7, expanderImage(193, "1.05"));
                           c.moduleVersion = "2.00";
                           return c;
                       }()});
    f.openBus();
    f.op.okAsTicked();
    IdentifyExpanders(f.tool);
    EXPECT_EQ(f.tool.expanders.entries[7].type, ExpanderSlot::kConflict);
    // Nine version questions, never three equal answers in a row.
    EXPECT_EQ(f.heardWith(bus::kVersion).size(), 9u);
    // The conflict is settled by the version answers alone, so the record is never asked for.
    EXPECT_TRUE(f.heardWith(bus::kRecord).empty());
}

TEST(IdentifyExpanders, TwoIdenticalExpandersAtOneAddressAreAConflictInEveryFamily) {
    // Alike byte for byte but for the free value of their version answers; asked, they answer
    // at the same moment and garble each other, every time.
    struct Case {
        std::uint16_t type;
        bool blank;
    };
    const Case cases[] = {{193, false}, {193, true}, {159, false}, {190, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.type) + (c.blank ? " blank" : ""));
        const Bytes image = c.blank ? Bytes{} : expanderImage(c.type, "1.05");
        // The expander at 40 is the control: the same image, but alone at its address, must still
        // be identified.
        BusFixture f(c.type, {expanderAt(c.type, 7, image), expanderAt(c.type, 7, image), expanderAt(c.type, 40, image)});
        f.tool.firmware.presence.set(c.type);
        f.openBus();
        f.op.okAsTicked();
        IdentifyExpanders(f.tool);
        ASSERT_FALSE(f.tool.run.timedOut);
        EXPECT_EQ(f.tool.expanders.entries[7].type, ExpanderSlot::kConflict);
        EXPECT_EQ(f.tool.expanders.entries[40].type, c.type) << "the one alone is read as ever";
        ASSERT_NE(f.tool.expanders.itemAt(7), nullptr);
        EXPECT_FALSE(f.tool.expanders.itemAt(7)->enabled);
        EXPECT_TRUE(f.tool.expanders.itemAt(40)->enabled);
    }
}

TEST(ExpanderBus, AnExpanderWithoutASimulatedBootLoaderStillAnswersItsRecordAsABootLoaderInIspMode) {
    // No settings: the bus plays no boot loaders, the expanders answer everything themselves.
    struct Bare : SerialFixture {
        // The image is declared before the bus because members are initialised in this order and
        // the bus is built from it.
        Bytes image = expanderImage(193, "1.05");
        sim::ExpanderBus bus{host, line.device(), {expanderAt(193, 5, image)}};
        Bare() { host.onTick([this](std::uint32_t) { bus.poll(); }); }
    } f;
    f.tool.run.deviceType = 193;
    f.tool.run.serialChosen = 1;
    f.open("COM1", 3, 'N');
    f.tool.run.busAddress = 5;
    const std::uint8_t toIsp[] = {bus::kSwitchToIsp};
    SendFrame(f.tool, toIsp, 0);
    const std::uint8_t ask[] = {bus::kRecord};
    // 65 bytes are the 64 of the record, which are the last 64 of the image, and one check byte
    // after them.
    const Bytes reply = SendAndCollect(f.tool, ask, false, 65, false, 500);
    ASSERT_EQ(reply.size(), 65u);
    const Bytes record(f.image.end() - 64, f.image.end());
    EXPECT_EQ(Bytes(reply.begin(), reply.begin() + 64), record);
    EXPECT_EQ(reply[64], byteSum(record, 13));
}

TEST(IdentifyExpanders, ASlowExpanderIsStillRead) {
    auto slow = expanderAt(193, 40, expanderImage(193, "1.05"));
    slow.slowAnswerMs = 300;
    BusFixture f(193, {slow});
    f.tool.firmware.presence.set(193);
    f.openBus();
    f.op.okAsTicked();
    IdentifyExpanders(f.tool);
    EXPECT_EQ(f.tool.expanders.entries[40].type, 193);
    // The version takes four characters of the info text, starting at index 2.
    EXPECT_EQ(f.tool.expanders.entries[40].info.substr(2, 4), "1.05");
}

TEST(IdentifyExpanders, NobodyOnTheBusStopsTheRun) {
    BusFixture f(193, {});
    f.openBus();
    // Answers the "No one was found." message, which appears instead of a check list.
    f.op.answer({QuestionAnswer::Ok});
    IdentifyExpanders(f.tool);
    EXPECT_TRUE(f.tool.run.timedOut);
    EXPECT_TRUE(f.tool.run.stopRequested);
    EXPECT_EQ(f.op.questionTexts(), std::vector<std::string>{"No one was found."});
    EXPECT_TRUE(f.op.checkLists.empty());
}

TEST(IdentifyExpanders, StopDuringTheScanEndsItAtOnce) {
    BusFixture f(193, {expanderAt(193, 5), expanderAt(193, 600)});
    f.openBus();
    f.host.after(2'000, [&f] { f.tool.run.requestStop(); });
    IdentifyExpanders(f.tool);
    EXPECT_TRUE(f.tool.run.timedOut);
    EXPECT_TRUE(f.op.checkLists.empty());
    EXPECT_TRUE(f.op.messages.empty());
    const std::size_t asked = f.bus.counters().frames;
    // Five more seconds of virtual time show that nothing is left behind that still sends.
    f.host.sleepMs(5'000);
    EXPECT_EQ(f.bus.counters().frames, asked);
    // The stop comes at 2 s and the sleep adds 5 s, which leaves 400 ms for the scan to notice the
    // stop and return.
    EXPECT_LT(f.host.tickMs(), 2'000u + 5'000u + 400u);
}

TEST(IdentifyExpanders, StopDuringAPauseOfTheIdentificationIsAnsweredAtOnce) {
    struct Case {
        const char* pause;
        std::uint8_t command; ///< the pause follows the first frame of this command ...
        std::uint8_t after;   ///< ... heard after one of this command (0: any)
    };
    const Case cases[] = {
        {"the bus switched into ISP mode", bus::kSwitchToIsp, 0},
        {"the bus restarted before the late ones", bus::kRestart, 0},
        {"the late one switched alone", bus::kSwitchToIsp, bus::kRestart},
    };
    constexpr std::uint32_t kIntoThePauseMs = 40;
    for (const Case& c : cases) {
        MixedBus f;
        std::optional<std::uint32_t> stopAt;
        std::size_t seen = 0;
        bool afterSeen = c.after == 0;
        f.host.onTick([&](std::uint32_t now) {
            // seen lives outside the callback, so a frame is looked at once over all ticks, and
            // the search ends as soon as the stop time is set.
            for (const auto& heard = f.bus.heard(); seen < heard.size() && !stopAt; ++seen) {
                const std::uint8_t command = heard[seen].payload.empty() ? 0 : heard[seen].payload[0];
                // Tested before afterSeen is updated, so one frame cannot be both the condition
                // and the trigger. In the third case the first switch to ISP mode is passed over,
                // the restart sets afterSeen, and the next switch sets the stop 40 ms later.
                if (afterSeen && command == c.command) stopAt = now + kIntoThePauseMs;
                afterSeen = afterSeen || command == c.after;
            }
            if (stopAt && now >= *stopAt && !f.tool.run.stopRequested) f.tool.run.requestStop();
        });
        IdentifyExpanders(f.tool);
        ASSERT_TRUE(stopAt) << c.pause;
        EXPECT_TRUE(f.tool.run.timedOut) << c.pause;
        // The call must return within 2 ms of the stop. Had it returned before the stop was due,
        // the unsigned difference would wrap to a huge number and fail as well.
        EXPECT_LE(f.host.tickMs() - *stopAt, 2u) << c.pause;
        EXPECT_TRUE(f.op.checkLists.empty()) << c.pause;
    }
}

TEST(IdentifyExpanders, TheGroupUpdatedFamiliesAlsoReadTheTag) {
    const Bytes image = expanderImage(190, "1.05");
    BusFixture f(190, {expanderAt(190, 17, image)});
    f.openBus();
    f.op.okAsTicked();
    IdentifyExpanders(f.tool);
    ASSERT_EQ(f.tool.expanders.entries[17].type, 190);
    // The tag is the four bytes just before the 64-byte record that ends the image: 64 + 4 = 68
    // from the end.
    const std::size_t tagAt = image.size() - 68;
    EXPECT_EQ(f.tool.expanders.entries[17].tag, std::string(image.begin() + static_cast<std::ptrdiff_t>(tagAt),
                                                          image.begin() + static_cast<std::ptrdiff_t>(tagAt + 4)));
}

} // namespace
} // namespace isp::test
