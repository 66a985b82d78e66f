// The terminal's input box: typed at a terminal, waited for inside the event pump, and
// cancelled with a line saying why when nobody can type.
#include <gtest/gtest.h>

#include <pty.h>
#include <sstream>
#include <unistd.h>

#include "app/Host.h"
#include "ui/terminal/TerminalOperator.h"

namespace isp {
namespace {

// The clock is the pump count, so time passes for the operator only when it runs the event pump,
// and sleepMs returns at once.
class PumpCountingHost final : public Host {
public:
    std::uint32_t tickMs() override { return pumps; }
    void sleepMs(std::uint32_t) override {}
    void processEvents() override { ++pumps; }
    void reseedRandom() override {}
    std::uint32_t random(std::uint32_t) override { return 0; }
    std::uint32_t pumps = 0;
};

/// A pseudo-terminal: the operator reads the terminal's side, the test types on the other.
struct Terminal {
    // openpty fills in the controlling side first and the terminal side second, so the operator
    // gets a descriptor that really is a terminal, which a pipe is not.
    Terminal() { EXPECT_EQ(::openpty(&typing, &reading, nullptr, nullptr, nullptr), 0); }
    ~Terminal() {
        ::close(typing);
        ::close(reading);
    }
    void type(std::string_view text) const { EXPECT_EQ(::write(typing, text.data(), text.size()), ssize_t(text.size())); }
    int typing = -1;
    int reading = -1;
};

const InputRequest kRequest{"Serial number", "Enter new serial number:", "1234", false};

TEST(TerminalInput, TypedTextIsTheAnswerAndAnEmptyLineTakesThePreset) {
    Terminal terminal;
    PumpCountingHost host;
    std::ostringstream out, err;
    TerminalOperator op(host, out, err, terminal.reading);

    // Typed before the question is put: the terminal keeps the finished line until the operator
    // reads it.
    terminal.type("5678\n");
    EXPECT_EQ(op.input(kRequest), std::optional<std::string>("5678"));
    terminal.type("\n");
    EXPECT_EQ(op.input(kRequest), std::optional<std::string>("1234"));
    EXPECT_NE(out.str().find("Serial number\nEnter new serial number:\n[1234] "), std::string::npos) << out.str();
    EXPECT_EQ(err.str(), "");
}

TEST(TerminalInput, AWaitingInputBoxPumpsEventsAndAStopCancelsIt) {
    Terminal terminal;
    PumpCountingHost host;
    std::ostringstream out, err;
    TerminalOperator op(host, out, err, terminal.reading);
    // Nothing is typed here, so only pumping can end the wait: each pump raises the count until
    // the check turns true at 25.
    op.setCancelCheck([&] { return host.pumps >= 25; });

    EXPECT_EQ(op.input(kRequest), std::nullopt);
    // Exactly 25 means that the check is asked between pumps and that no pump follows once it is
    // true.
    EXPECT_EQ(host.pumps, 25u);
    EXPECT_EQ(err.str(), "Stopped before an answer: cancelled.\n");
}

TEST(TerminalInput, WithoutATerminalItIsCancelledAndSaysSo) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    // A complete line is ready in the pipe, so the cancelled answer comes from the missing
    // terminal and not from missing text.
    ASSERT_EQ(::write(fds[1], "abcd\n", 5), 5);
    PumpCountingHost host;
    std::ostringstream out, err;
    TerminalOperator op(host, out, err, fds[0]);

    EXPECT_EQ(op.input(kRequest), std::nullopt);
    EXPECT_EQ(err.str(), "No terminal on the input to answer this question: cancelled.\n");
    ::close(fds[0]);
    ::close(fds[1]);
}

} // namespace
} // namespace isp
