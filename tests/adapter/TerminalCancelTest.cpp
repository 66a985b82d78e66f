/*
 * Checks how a waiting TerminalOperator question ends without an answer, either through the cancel
 * check or because its input closed. The operator reads from a pipe instead of the keyboard and
 * pumps a host that merely counts, so the length of a wait is a number of pumps and not real time.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sstream>
#include <unistd.h>

#include "platform/Host.h"
#include "ui/terminal/TerminalOperator.h"

namespace isp {
namespace ISP_TEST_FILE {

/// A host that only counts its pumps: the time a waiting question has waited.
class CountingHost final : public Host {
public:
    std::uint32_t tickMs() override { return pumps; }
    void sleepMs(std::uint32_t) override {}
    void processEvents() override { ++pumps; }
    void reseedRandom() override {}
    std::uint32_t random(std::uint32_t) override { return 0; }
    std::uint32_t pumps = 0;
};

/// An input nobody types on: a pipe whose write end stays open.
struct SilentInput {
    SilentInput() { EXPECT_EQ(::pipe(fds), 0); }
    ~SilentInput() {
        ::close(fds[0]);
        ::close(fds[1]);
    }
    int fds[2] = {-1, -1};
};

TEST(TerminalCancel, WaitingChoicesAndPromptsGiveUpWhenTheFrontEndSaysSo) {
    SilentInput input;
    CountingHost host;
    std::ostringstream out, err;
    TerminalOperator op(host, out, err, input.fds[0]);
    // The count never falls, so from the 30th pump on this stays true: it ends the choice and
    // still holds for the prompt after it.
    op.setCancelCheck([&] { return host.pumps >= 30; });

    const ChoiceAnswer choice = op.choose({"Choose port", "Serial port:", {{"COM1", 1}}});
    EXPECT_FALSE(choice.accepted);
    EXPECT_EQ(host.pumps, 30u) << "waited inside the event pump until cancelled";
    EXPECT_EQ(err.str(), "Stopped before a choice: cancelled.\n");

    EXPECT_EQ(op.prompt("[q]uit: "), std::nullopt);
    EXPECT_NE(out.str().find("[q]uit: \n"), std::string::npos);
}

TEST(TerminalCancel, EndOfInputCancelsAChoiceAndSaysSo) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    // One answer is buffered before the write end closes. The first choice takes "2", the
    // zero-based item 1; the second finds the input ended and is the one that writes the error
    // line.
    ASSERT_EQ(::write(fds[1], "2\n", 2), 2);
    ::close(fds[1]);
    CountingHost host;
    std::ostringstream out, err;
    TerminalOperator op(host, out, err, fds[0]);
    const ChoiceRequest request{"Choose firmware", "Several:", {{"A", 1}, {"B", 2}}};
    const ChoiceAnswer first = op.choose(request);
    EXPECT_TRUE(first.accepted);
    EXPECT_EQ(first.selected, std::optional<std::size_t>(1));
    EXPECT_FALSE(op.choose(request).accepted);
    EXPECT_EQ(err.str(), "No answer on the input: cancelled.\n");
    ::close(fds[0]);
}

} // namespace
} // namespace isp
