/*
 * Checks the exchange of one request for a reply of known length: when it returns, what becomes of
 * short and long replies, and what ends its retries. The serial cases use a scripted device end
 * that counts requests, so the count shows how many retries took place. The USB case replaces the
 * line with a report device that delivers its answer from inside the write.
 */
#include <gtest/gtest.h>

#include "link/session/ReceiveByte.h"
#include "link/session/SendAndCollect.h"
#include "link/session/SendFrame.h"
#include "platform/HidDevice.h"
#include "support/LinkFixture.h"

namespace isp {
namespace ISP_TEST_FILE {

using test::Bytes;
using test::LinkFixture;

/// A device that answers each "I" with the next reply of its list (the last one repeats).
struct Answering : LinkFixture {
    explicit Answering(std::vector<std::string> replies) : replies(std::move(replies)) {
        line.device().onReceive = [this](std::uint8_t b, const sim::LineSettings&) {
            if (b != 'I') return;
            // The constructor parameter of the same name has been moved from, so the member is
            // named through this. The index stops at the last entry; an empty list would make
            // size() - 1 wrap around.
            line.device().send(this->replies[std::min(requests, this->replies.size() - 1)]);
            ++requests;
        };
    }
    Bytes collect(bool retry, std::uint32_t waitMs = 500) {
        return SendAndCollect(tool, Bytes{'I'}, false, 4, retry, waitMs);
    }
    std::vector<std::string> replies;
    std::size_t requests = 0;
};

TEST(SendAndCollect, CollectsExactlyTheExpectedLength) {
    Answering f({"ABCD"});
    const std::uint32_t start = f.host.tickMs();
    EXPECT_EQ(f.collect(false), test::textBytes("ABCD"));
    EXPECT_LT(f.host.tickMs() - start, 10u) << "returns as soon as the reply is complete";
}

TEST(SendAndCollect, WithoutRetryAShortReplyComesBackAfterTheWait) {
    Answering f({"AB"});
    const std::uint32_t start = f.host.tickMs();
    EXPECT_EQ(f.collect(false, 500), test::textBytes("AB"));
    EXPECT_NEAR(f.host.tickMs() - start, 500, 2);
    EXPECT_EQ(f.requests, 1u);
    EXPECT_FALSE(f.tool.run.timedOut);
}

TEST(SendAndCollect, RetryUntilCompleteResendsUntilTheExactLengthArrives) {
    // Only an exact four bytes end the retries: nothing, two bytes and five bytes are each
    // refused, then nine more empty replies, and the thirteenth request gets WXYZ.
    Answering f({"", "AB", "ABCDE", "", "", "", "", "", "", "", "", "", "WXYZ"});
    EXPECT_EQ(f.collect(true), test::textBytes("WXYZ"));
    EXPECT_EQ(f.requests, 13u);
}

TEST(SendAndCollect, AnAutomaticRunEndsTheRetriesAtTheAnswerLimitWithNothing) {
    for (const std::uint32_t limitMs : {30'000u, 5'000u}) {
        SCOPED_TRACE(limitMs);
        Answering f({"AB"});
        f.tool.run.autoMode = true;
        f.tool.settings.unattended.answerLimitMs = limitMs;
        f.tool.console.AMadd("Reading versions");
        // Retries that never end are a failure, not a test that hangs.
        f.host.after(600'000, [&f] { f.tool.run.requestStop(); });
        // At 500 ms a try, 30,000 ms gives about 60 requests and 5,000 ms about 10; the tolerance
        // covers the tries at either end.
        EXPECT_TRUE(f.collect(true, 500).empty());
        // Each request waits out its 500 ms for the two bytes missing.
        EXPECT_NEAR(static_cast<double>(f.requests), limitMs / 500.0, 2.0);
        EXPECT_TRUE(f.tool.run.stopRequested);
        EXPECT_EQ(f.tool.run.exitCode, 4u);
        // The request is named by its first byte in hex: 'I' is 49.
        EXPECT_EQ(f.tool.console.LastText(), "No complete 4-byte answer to the request 49 in " +
                                                 std::to_string(limitMs / 1000) + " s");
    }
}

TEST(SendAndCollect, RetryUntilCompleteEndsOnlyOnAStopWithNothing) {
    Answering f({"AB"});
    // With autoMode left off the answer limit does not apply, so only this stop ends the loop,
    // after roughly 60,000 / 500 = 120 requests.
    f.host.after(60'000, [&] { f.tool.run.requestStop(); });
    EXPECT_TRUE(f.collect(true).empty());
    EXPECT_TRUE(f.tool.run.timedOut);
    EXPECT_GT(f.requests, 100u);
}

TEST(SendAndCollect, MarkedRepliesOfTheCrcFamilyPutFFBeforeThePayload) {
    for (bool marker : {false, true}) {
        LinkFixture f(167);
        f.tool.link.markerFlag = marker;
        SendAndCollect(f.tool, Bytes{'I', 1}, false, 4, false, 10);
        // A second fixture builds the expected frame with the marker written out by hand, so the
        // comparison does not depend on how SendAndCollect adds it.
        LinkFixture expected(167);
        SendFrame(expected.tool, marker ? Bytes{0xFF, 'I', 1} : Bytes{'I', 1}, 0);
        EXPECT_EQ(f.writes().back(), expected.writes().back()) << "marker " << marker;
    }
}

/// A device of the single report layout that answers every command with one input report:
/// the reply, zero-filled to the report's length.
struct SingleReportDevice final : HidDevice {
    SingleReportDevice(Tool& tool, std::uint8_t reportId, Bytes reply)
        : tool(tool), reportId(reportId), reply(std::move(reply)) {}
    bool writeReport(std::span<const std::uint8_t>) override {
        Bytes report = reply;
        report.resize(reportId == 1 ? 32 : 132, 0);
        // The answer arrives before writeReport returns, so the collector must already be prepared
        // for input when it writes.
        HidReportArrived(tool, reportId, report);
        return true;
    }
    [[nodiscard]] std::size_t outputReportLength() const override { return 133; }
    [[nodiscard]] HidError lastError() const override { return {}; }
    Tool& tool;
    std::uint8_t reportId;
    Bytes reply;
};

TEST(SendAndCollect, OverUsbTheZeroFillOfAReportIsNotPartOfTheReply) {
    struct Case {
        std::uint8_t reportId;
        std::size_t length;
    };
    for (const Case c : {Case{1, 8}, Case{2, 65}, Case{1, 32}}) {
        LinkFixture f(189);
        f.tool.run.serialChosen = 0;
        Bytes reply(c.length);
        // Counting from 1 keeps zeros out of the reply, so a filler byte taken for data would
        // show. The 8-byte case has 24 of them, the 65-byte case 67, the 32-byte case none.
        for (std::size_t i = 0; i < reply.size(); ++i) reply[i] = static_cast<std::uint8_t>(i + 1);
        SingleReportDevice device(f.tool, c.reportId, reply);
        f.tool.hidDevice = &device;
        const std::uint32_t start = f.host.tickMs();
        EXPECT_EQ(SendAndCollect(f.tool, Bytes{'W'}, true, c.length, false, 1000), reply) << c.length;
        EXPECT_LT(f.host.tickMs() - start, 10u) << "the first report holds the whole reply";
        // The device is declared after the fixture and so is destroyed first; the tool must not
        // keep a pointer to it.
        f.tool.hidDevice = nullptr;
    }
}

} // namespace
} // namespace isp
