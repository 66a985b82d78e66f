// The status console and the operator's questions share one screen: whatever the operator
// prints starts a line of its own, never behind the console's status word or percentage.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <functional>
#include <sstream>
#include <string>
#include <unistd.h>

#include "console/TAMStatus.h"
#include "platform/Host.h"
#include "ui/terminal/TerminalConsole.h"
#include "ui/terminal/TerminalOperator.h"

namespace isp {
namespace ISP_TEST_FILE {

// Time stands still at 0 and the pump does nothing, so everything on the screen comes from the
// direct calls in the test.
class QuietHost final : public Host {
public:
    std::uint32_t tickMs() override { return 0; }
    void sleepMs(std::uint32_t) override {}
    void processEvents() override {}
    void reseedRandom() override {}
    std::uint32_t random(std::uint32_t) override { return 0; }
};

/// An input that has ended: every question gets its end-of-input answer at once.
struct EndedInput {
    EndedInput() {
        // The write end is closed with nothing written, so a read reports the end of input at once
        // instead of blocking.
        EXPECT_EQ(::pipe(fds), 0);
        ::close(fds[1]);
    }
    ~EndedInput() { ::close(fds[0]); }
    int fds[2] = {-1, -1};
};

// One way for the operator to print: show triggers it, and first is searched for on the screen to
// find where the operator's text begins.
struct OperatorOutput {
    const char* what;
    std::function<void(TerminalOperator&)> show;
    std::string first; ///< the text the operator starts with
};

TEST(TerminalScreen, TheOperatorStartsAFreshLineAfterTheConsolesOpenLine) {
    // The requests give only their leading fields and leave the rest at their defaults, as just
    // the start of the printed text matters here.
    const OperatorOutput outputs[] = {
        {"check list", [](TerminalOperator& op) { op.chooseChecked({"Choose which ones you want to update", {{"0x0003", 3}}}); },
         "Choose which ones you want to update"},
        {"pick list", [](TerminalOperator& op) { op.choose({"Choose firmware", "Several:", {{"A", 1}}}); }, "Choose firmware"},
        {"question", [](TerminalOperator& op) { op.ask({"Overwrite newer firmware ?"}); }, "Overwrite newer firmware ?"},
        {"input box", [](TerminalOperator& op) { op.input({"Serial number", "Enter new serial number:", "77"}); },
         "Serial number"},
        {"message", [](TerminalOperator& op) { op.message(MessageKind::Error, "No one was found."); },
         "Error: No one was found."},
        {"prompt", [](TerminalOperator& op) { op.prompt("[p]rogram, [i]nformation or [q]uit: "); }, "[p]rogram"},
        {"USB list", [](TerminalOperator& op) { op.showUsbList({"Keypad #1", "Keypad #2"}); }, "USB devices:"},
    };
    // Only the console's settings change between the two rounds; the operator reads the ended pipe
    // in both.
    for (const bool terminal : {false, true}) {
        for (const OperatorOutput& o : outputs) {
            const std::string what = std::string(o.what) + (terminal ? " on a terminal" : " in a pipe");
            // Standard output and standard error end up on the same screen.
            std::ostringstream screen;
            QuietHost host;
            EndedInput input;
            TerminalConsole view(screen, {terminal, terminal ? 100 : 0});
            TAMStatus console;
            console.attach(view);
            TerminalOperator op(host, screen, screen, input.fds[0]);
            // This hook joins the two: the operator runs it before printing, and finish lets the
            // view end its open line. Without it the operator would not know that the console has
            // left a line unfinished.
            op.setBeforeOutput([&view] { view.finish(); });

            console.AMadd("Reading versions");
            // 100 of 100 puts "100%" on the screen just before the operator prints.
            console.AMprogress(100, 100, 1);
            o.show(op);
            console.detach(view);

            const std::string out = screen.str();
            const std::size_t at = out.find(o.first);
            ASSERT_NE(at, std::string::npos) << what << ":\n" << out;
            // The next check reads the character before the match, so the match may not be at
            // position 0.
            ASSERT_GT(at, 0u) << what;
            EXPECT_EQ(out[at - 1], '\n') << what << ":\n" << out;
            // Proves that the console had printed before the operator did; otherwise the line
            // break alone would say nothing about a shared line.
            EXPECT_NE(out.substr(0, at).find("100%"), std::string::npos) << what << ":\n" << out;
        }
    }
}

} // namespace
} // namespace isp
