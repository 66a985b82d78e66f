/*
 * Drives a TAMStatus console and compares, byte for byte, what the attached TerminalConsole writes
 * to a string. Piped output can only be appended to, so changed text costs a new line, while a
 * terminal gets its current line rewritten with carriage returns and colour sequences. The last
 * test checks against real descriptors how the two cases are told apart.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <sstream>
#include <string>
#include <sys/ioctl.h>
#include <unistd.h>

#include "console/TAMStatus.h"
#include "ui/terminal/TerminalConsole.h"

namespace isp {
namespace ISP_TEST_FILE {

/// `text` and `field` on one 84-column line, the field at the right end.
std::string atRight(const std::string& text, const std::string& field) {
    // The two lengths together must not exceed 84, or the unsigned subtraction wraps round.
    // "Erasing" and "ok" take 7 and 2 columns, leaving 75 blanks.
    return text + std::string(84 - text.size() - field.size(), ' ') + field;
}

/// A console with a renderer on a string, detached before either goes away.
class Rendered {
public:
    explicit Rendered(TerminalTraits traits) : view_(out_, traits) { console.attach(view_); }
    ~Rendered() { console.detach(view_); }
    std::string output() {
        view_.finish();
        return out_.str();
    }
    TAMStatus console;

private:
    // Declared before the renderer that writes to it, so it is built first and destroyed last.
    std::ostringstream out_;
    TerminalConsole view_;
};

TEST(TerminalConsolePiped, WritesPlainLinesThatOnlyEverGrow) {
    Rendered r({false, 0});
    r.console.AMadd("Erasing");
    r.console.AMstatus("ok", 4, AttrBoldGreen);
    r.console.AMadd("Port");
    r.console.AMins(": COM1"); // continues the line already written
    // "Port: COM2" does not extend the written "Port: COM1", so it comes out as a line of its own
    // and the old one stays.
    r.console.AMrep("Port: COM2");
    r.console.AMadd("");
    r.console.AMadd("Done");

    EXPECT_EQ(r.output(), atRight("Erasing", "ok") + "\nPort: COM1\nPort: COM2\n\nDone\n");
}

TEST(TerminalConsolePiped, PrintsProgressAboutEveryTenPercent) {
    Rendered r({false, 0});
    r.console.AMadd("Writing");
    // The 7,969 calls must give just eleven lines, 0% to 100%; the final status then adds a line
    // of its own, since the 100% line is already ended.
    for (int block = 0; block <= 7'968; ++block) r.console.AMprogress(block, 7'968, 1);
    r.console.AMstatus("ok", 4, AttrBoldGreen);

    std::string expected;
    for (int percent = 0; percent <= 100; percent += 10) expected += atRight("Writing", std::to_string(percent) + "%") + "\n";
    expected += atRight("Writing", "ok") + "\n";
    const std::string out = r.output();
    EXPECT_EQ(out, expected);
    EXPECT_EQ(out.find_first_of("\r\x1b"), std::string::npos);
}

TEST(TerminalConsolePiped, ProgressThatJumpsPastTheStepIsPrintedAndTheEndAlways) {
    Rendered r({false, 0});
    r.console.AMadd("Reading");
    // 9 and 15 print nothing, being only 6 and 1 above the last printed value. 14 is 11 above 3
    // and is printed; 100 is printed although it is only 5 above 95.
    for (int value : {3, 9, 14, 15, 30, 95, 100}) r.console.AMprogress(value, 100, 1);
    std::string expected;
    for (const char* f : {"3%", "14%", "30%", "95%", "100%"}) expected += atRight("Reading", f) + "\n";
    EXPECT_EQ(r.output(), expected);
}

TEST(TerminalConsoleTty, RewritesTheCurrentLineInPlaceWithColours) {
    Rendered r({true, 0});
    r.console.AMadd("Erasing");
    r.console.AMstatus("error", 0, AttrBoldRed);
    r.console.AMadd("Writing");
    r.console.AMprogress(1, 2, 1);

    // Each rewrite returns to column 0, prints the whole line again and erases whatever is left to
    // its right. The status field is seven columns with its two leading blanks, so 7 + 70 + 7
    // fills the 84 columns.
    const std::string expected = "Erasing\x1b[K"
                                 "\rErasing" + std::string(70, ' ') + "\x1b[1;31m  error\x1b[0m\x1b[K"
                                 "\nWriting\x1b[K"
                                 "\r" + atRight("Writing", "50%") + "\x1b[K\n";
    EXPECT_EQ(r.output(), expected);
}

TEST(TerminalConsoleTty, EachAttributeHasItsOwnLook) {
    struct Case {
        std::uint8_t attr;
        std::string sgr;
    };
    const std::vector<Case> cases{
        {AttrRed, "\x1b[31m"},           {AttrBold, "\x1b[1m"},          {AttrBoldRed, "\x1b[1;31m"},
        {AttrBoldGreen, "\x1b[1;32m"}, {AttrBoldBlue, "\x1b[1;34m"},
    };
    for (const auto& c : cases) {
        Rendered r({true, 0});
        r.console.AMadd("step");
        r.console.AMstatus("ok", 4, c.attr);
        const std::string out = r.output();
        // The colour starts before the two blanks that lead the word and is reset right after it.
        EXPECT_NE(out.find(c.sgr + "  ok\x1b[0m"), std::string::npos) << int(c.attr) << ": " << out;
    }
    Rendered plain({true, 0});
    plain.console.AMadd("step");
    plain.console.AMstatus("ok", 4, AttrNormal);
    EXPECT_EQ(plain.output().find("\x1b[0m"), std::string::npos) << "attribute 0 needs no colour";
}

TEST(TerminalConsoleTty, NarrowTerminalKeepsTheStatusWordOnTheSameRow) {
    Rendered r({true, 40});
    r.console.AMadd("Writing memory block 12 of 96 at address 0x1F00 and more");
    r.console.AMprogress(1, 4, 1);
    r.console.AMstatus("error", 0, AttrBoldRed);

    const std::string out = r.output();
    // The last carriage return starts the final rewrite, so this is what remains visible on the
    // row.
    const std::string last = out.substr(out.rfind('\r') + 1);
    // The text is cut to make room for the field: 32 columns plus 7 for "  error" make 39, one
    // less than the width. With "25%" below, 36 columns of text fit beside 3.
    EXPECT_EQ(last, "Writing memory block 12 of 96 at\x1b[1;31m  error\x1b[0m\x1b[K\n");
    EXPECT_NE(out.find("\rWriting memory block 12 of 96 at add25%\x1b[K"), std::string::npos) << out;
}

TEST(TerminalConsole, NeverPrintsTheTitle) {
    for (bool tty : {false, true}) {
        Rendered r({tty, 0});
        r.console.setCaption("CAPTION");
        r.console.AMadd("Port: COM1");
        r.console.AMprogress(1, 2, 1);
        EXPECT_EQ(r.output().find("CAPTION"), std::string::npos) << tty;
    }
}

TEST(TerminalConsole, ClearingEndsTheOpenLine) {
    Rendered r({false, 0});
    r.console.AMadd("first run");
    // Clearing the console takes back nothing already written; it ends the line, so the next text
    // cannot be joined to it.
    r.console.AMclear();
    r.console.AMadd("second run");
    EXPECT_EQ(r.output(), "first run\nsecond run\n");
}

TEST(DetectTerminalTest, TellsPipesFromTerminalsAndReadsTheWidth) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    EXPECT_FALSE(DetectTerminal(fds[1]).isTerminal);
    ::close(fds[0]);
    ::close(fds[1]);

    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0) GTEST_SKIP() << "no pseudo-terminals here";
    ASSERT_EQ(::grantpt(master), 0);
    ASSERT_EQ(::unlockpt(master), 0);
    // The other side can be opened only after grantpt and unlockpt. O_NOCTTY keeps it from
    // becoming the test process's controlling terminal.
    const int slave = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
    ASSERT_GE(slave, 0);
    winsize ws{};
    // An unusual width, so that a common default such as 80 could not pass for the value read.
    ws.ws_col = 57;
    ws.ws_row = 20;
    ASSERT_EQ(::ioctl(slave, TIOCSWINSZ, &ws), 0);
    const TerminalTraits t = DetectTerminal(slave);
    EXPECT_TRUE(t.isTerminal);
    EXPECT_EQ(t.width, 57);
    ::close(slave);
    ::close(master);
}

} // namespace
} // namespace isp
