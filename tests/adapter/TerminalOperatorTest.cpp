/*
 * Puts questions, pick lists, text boxes and check lists to a TerminalOperator and compares both
 * the answer and the text it prints. The operator gets a descriptor to read and two string
 * streams, so nothing touches the real screen. Yes/no questions and text boxes need a terminal, so
 * they run on a pseudo-terminal, with a hook in the event pump that types or hangs up while the
 * operator waits. Pick lists and check lists read from a pipe that is filled and closed
 * beforehand. One typed suite repeats a wait on the real hosts, with a second thread typing.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>

#include "app/posix/PosixHost.h"
#include "app/qt/QtHost.h"
#include "platform/Host.h"
#include "ui/terminal/TerminalOperator.h"

namespace isp {
namespace ISP_TEST_FILE {

/// A host whose event pump runs a hook, so a test can type while a question waits.
class PumpHost final : public Host {
public:
    std::uint32_t tickMs() override { return pumps; }
    void sleepMs(std::uint32_t) override {}
    void processEvents() override {
        // Counted before the hook runs, so the hook sees 1 on the first pump; as the count rises
        // by one, a test for pumps == 50 holds on a single pump.
        ++pumps;
        if (onPump) onPump(pumps);
    }
    void reseedRandom() override {}
    std::uint32_t random(std::uint32_t) override { return 0; }

    // May stay empty: processEvents tests it first, because calling an empty std::function throws.
    std::function<void(std::uint32_t)> onPump;
    std::uint32_t pumps = 0;
};

/// A pseudo-terminal: the operator reads the follower side, the test types on the other.
class Terminal {
public:
    Terminal() {
        // O_NOCTTY keeps the pseudo-terminal from becoming the controlling terminal of the test
        // process, which could otherwise get a hang-up signal when this side closes.
        controller_ = ::posix_openpt(O_RDWR | O_NOCTTY);
        // A constructor cannot use ASSERT, so a failure just leaves follower_ at -1, which a test
        // can see through input().
        if (controller_ < 0 || ::grantpt(controller_) != 0 || ::unlockpt(controller_) != 0) return;
        if (const char* name = ::ptsname(controller_)) follower_ = ::open(name, O_RDWR | O_NOCTTY);
    }
    ~Terminal() {
        if (follower_ >= 0) ::close(follower_);
        closeController();
    }
    // A copy would own the same two descriptors, and both destructors would close them.
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;

    [[nodiscard]] int input() const { return follower_; }
    // ASSERT returns only from this function, so a failed write marks the test as failed but does
    // not stop the caller.
    void type(const std::string& text) const { ASSERT_EQ(::write(controller_, text.data(), text.size()), ssize_t(text.size())); }
    /// Hangs up: the reader sees the end of its input.
    void closeController() {
        if (controller_ >= 0) ::close(controller_);
        // Forgetting the number matters after an early hang-up: the destructor calls this again,
        // and by then the number could belong to another open file.
        controller_ = -1;
    }

private:
    int controller_ = -1;
    int follower_ = -1;
};

struct Asked {
    QuestionAnswer answer;
    std::string out;
    std::string err;
};

// Puts one question through an operator of its own and copies both streams out as text, so each
// call starts with nothing printed and no input left over inside the operator.
Asked ask(PumpHost& host, int input, const Question& question) {
    std::ostringstream out, err;
    TerminalOperator op(host, out, err, input);
    const QuestionAnswer answer = op.ask(question);
    return {answer, out.str(), err.str()};
}

const Question kYesToAll{"Overwrite newer firmware ?", QuestionType::Warning, QuestionButtons::YesNoYesToAll};

TEST(TerminalOperatorQuestion, ReadsTheAnswerWhileTheEventPumpKeepsRunning) {
    struct Case {
        std::string typed;
        QuestionButtons buttons;
        QuestionAnswer answer;
    };
    // Case and surrounding spaces do not count, so " No \n" is No. In "maybe\n\nn\n" neither the
    // unknown word nor the empty line is an answer; the question stays open until n.
    const Case cases[] = {
        {"y\n", QuestionButtons::YesNo, QuestionAnswer::Yes},
        {" No \n", QuestionButtons::YesNo, QuestionAnswer::No},
        {"A\n", QuestionButtons::YesNoYesToAll, QuestionAnswer::YesToAll},
        {"a\nyes\n", QuestionButtons::YesNo, QuestionAnswer::Yes}, // yes to all is not offered: asked again
        {"maybe\n\nn\n", QuestionButtons::YesNoYesToAll, QuestionAnswer::No},
    };
    for (const Case& c : cases) {
        Terminal terminal;
        ASSERT_GE(terminal.input(), 0);
        PumpHost host;
        // Typed only once the question waits inside the pump.
        host.onPump = [&](std::uint32_t pumps) {
            if (pumps == 50) terminal.type(c.typed);
        };
        const Asked asked = ask(host, terminal.input(), {"Continue ?", QuestionType::Confirmation, c.buttons});
        EXPECT_EQ(asked.answer, c.answer) << c.typed;
        // The text is typed on pump 50, so an answer with fewer pumps could not have come from it.
        EXPECT_GE(host.pumps, 50u);
        EXPECT_NE(asked.out.find("Continue ?\n"), std::string::npos);
        const std::string prompt = c.buttons == QuestionButtons::YesNo ? "[y]es / [n]o: " : "[y]es / [n]o / yes to [a]ll: ";
        EXPECT_NE(asked.out.find(prompt), std::string::npos) << asked.out;
        EXPECT_EQ(asked.err, "");
    }
}

// The fixture holds nothing; it is only the template that the typed suite needs to run the same
// test once for each host type.
template <typename H> class TerminalOperatorOnARealHost : public ::testing::Test {};
using RealHosts = ::testing::Types<QtHost, PosixHost>;
TYPED_TEST_SUITE(TerminalOperatorOnARealHost, RealHosts);

TYPED_TEST(TerminalOperatorOnARealHost, TypingEndsAWaitForTheAnswerThatHasNothingElseToWakeIt) {
    Terminal terminal;
    ASSERT_GE(terminal.input(), 0);
    TypeParam host;
    std::ostringstream out, err;
    TerminalOperator op(host, out, err, terminal.input());
    bool rescued = false;
    // A way out if typing does not wake the host: after 10 seconds the tick sets rescued, the
    // cancel check turns true and the test fails rather than hangs. It has to be running before
    // ask, which blocks this thread.
    const int rescue = host.startTicking(10'000, [&] { rescued = true; });
    op.setCancelCheck([&] { return rescued; });
    // Types from a second thread because this one is inside ask; the 20 ms give the wait time to
    // begin, so the line has to interrupt it.
    std::thread typist([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        terminal.type("y\n");
    });
    const QuestionAnswer answer = op.ask({"Continue ?", QuestionType::Confirmation, QuestionButtons::YesNo});
    // The thread uses terminal, and the tick writes to rescued, both by reference, so both are
    // ended before those locals go away.
    typist.join();
    host.stopTicking(rescue);
    EXPECT_EQ(answer, QuestionAnswer::Yes);
    EXPECT_FALSE(rescued) << "the typed line woke nothing";
}

TEST(TerminalOperatorQuestion, WithoutATerminalTheAnswerIsNoAndSaidSo) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    // The pipe already holds a yes, which must not count: the answer below is still No.
    ASSERT_EQ(::write(fds[1], "y\n", 2), 2);
    PumpHost host;
    const Asked asked = ask(host, fds[0], kYesToAll);
    ::close(fds[0]);
    ::close(fds[1]);
    EXPECT_EQ(asked.answer, QuestionAnswer::No);
    // The whole output is compared, so this also shows that no [y]es / [n]o prompt follows when
    // nobody can answer.
    EXPECT_EQ(asked.out, "Warning: Overwrite newer firmware ?\n");
    EXPECT_EQ(asked.err, "No terminal on the input to answer this question: taken as No.\n");
}

TEST(TerminalOperatorQuestion, AtTheEndOfInputTheAnswerIsNoAndSaidSo) {
    Terminal terminal;
    ASSERT_GE(terminal.input(), 0);
    PumpHost host;
    host.onPump = [&](std::uint32_t pumps) {
        // Hangs up on pump 20, when the question is already waiting, so the end of input has to be
        // noticed in the middle of a wait.
        if (pumps == 20) terminal.closeController();
    };
    const Asked asked = ask(host, terminal.input(), kYesToAll);
    EXPECT_EQ(asked.answer, QuestionAnswer::No);
    EXPECT_EQ(asked.err, "End of input before an answer: taken as No.\n");
}

TEST(TerminalOperatorQuestion, InformationIsShownWithoutWaiting) {
    PumpHost host;
    // The descriptor -1 cannot be read, and the pump count stays 0 below: the text is printed and
    // Ok comes back with no input needed.
    const Asked asked = ask(host, -1, {"Programming must restart.", QuestionType::Information, QuestionButtons::Ok});
    EXPECT_EQ(asked.answer, QuestionAnswer::Ok);
    EXPECT_EQ(asked.out, "Programming must restart.\n");
    EXPECT_EQ(host.pumps, 0u);
}

// The preselection is a position in the list, not the number beside an entry: 0 means "auto",
// whose number is 255.
ChoiceRequest cardChoice(std::optional<std::size_t> preselected) {
    return {"Choose card address", "Address:", {{"auto", 255}, {"0", 0}, {"1", 1}, {"2", 2}}, preselected};
}

/// Answers a pick list from what is written on a pipe (closed after it: the end of input).
ChoiceAnswer chooseFromPipe(const std::string& typed, const ChoiceRequest& request, std::string* err = nullptr) {
    // The text is written before anything reads the pipe, which works because these short lines
    // fit into its buffer. Closing the write end before choose turns "no more text" into an end of
    // input; left open, the operator could wait for ever.
    int fds[2];
    if (::pipe(fds) != 0) return {};
    if (!typed.empty() && ::write(fds[1], typed.data(), typed.size()) != ssize_t(typed.size())) return {};
    ::close(fds[1]);
    PumpHost host;
    std::ostringstream out, errors;
    TerminalOperator op(host, out, errors, fds[0]);
    const ChoiceAnswer answer = op.choose(request);
    ::close(fds[0]);
    if (err != nullptr) *err = errors.str();
    return answer;
}

TEST(TerminalOperatorChoice, EmptyTakesThePreselectedEntryWhereThereIsOne) {
    struct Case {
        std::string typed;
        std::optional<std::size_t> preselected;
        bool accepted;
        std::optional<std::size_t> selected;
    };
    // Entries are typed counting from 1, so "3" selects position 2 and "4" position 3. A typed
    // number beats the preselection, and "c" cancels even when there is one. An empty line without
    // a preselection cancels as well.
    const Case cases[] = {
        {"3\n", std::nullopt, true, 2},  {"\n", std::nullopt, false, std::nullopt},
        {"9\n", std::nullopt, true, std::nullopt}, // no such entry: asked again by the caller
        {"\n", 2, true, 2},             {"4\n", 2, true, 3},
        {"c\n", 2, false, std::nullopt}, {"", 0, true, 0}, // no answer at all: the preselection stands
        {"", std::nullopt, false, std::nullopt},
    };
    for (const Case& c : cases) {
        const ChoiceAnswer answer = chooseFromPipe(c.typed, cardChoice(c.preselected));
        EXPECT_EQ(answer.accepted, c.accepted) << c.typed;
        EXPECT_EQ(answer.selected, c.selected) << c.typed;
    }
}

TEST(TerminalOperatorChoice, SaysWhenThePreselectionIsTakenWithoutAnAnswer) {
    std::string err;
    chooseFromPipe("", cardChoice(0), &err);
    EXPECT_EQ(err, "No answer on the input: taking auto.\n");
    chooseFromPipe("", cardChoice(std::nullopt), &err);
    EXPECT_EQ(err, "No answer on the input: cancelled.\n");
}

const InputRequest kSerialNumber{"Serial number", "Enter new serial number:", "1234", false};

struct Typed {
    std::optional<std::string> text;
    std::string out;
    std::string err;
};

// Without a cancel function no check is installed, so only a typed line or the end of input can
// end the wait.
Typed input(PumpHost& host, int fd, std::function<bool()> cancel = {}) {
    std::ostringstream out, err;
    TerminalOperator op(host, out, err, fd);
    if (cancel) op.setCancelCheck(std::move(cancel));
    auto text = op.input(kSerialNumber);
    return {std::move(text), out.str(), err.str()};
}

TEST(TerminalOperatorInput, ReadsTheTextWhileTheEventPumpKeepsRunningAndAnEmptyLineTakesThePreset) {
    // The first pair types a new text, the second an empty line, which must give back the preset
    // "1234" from the request.
    for (const auto& [typed, text] : {std::pair{"5678\n", "5678"}, {"\n", "1234"}}) {
        Terminal terminal;
        ASSERT_GE(terminal.input(), 0);
        PumpHost host;
        host.onPump = [&](std::uint32_t pumps) {
            if (pumps == 50) terminal.type(typed);
        };
        const Typed t = input(host, terminal.input());
        EXPECT_EQ(t.text, std::optional<std::string>(text));
        EXPECT_GE(host.pumps, 50u);
        EXPECT_NE(t.out.find("Serial number\nEnter new serial number:\n[1234] "), std::string::npos) << t.out;
        EXPECT_EQ(t.err, "");
    }
}

TEST(TerminalOperatorInput, AStopOrTheEndOfInputCancelsItAndSaysWhy) {
    {
        Terminal terminal;
        PumpHost host;
        // The check reads the host's own count, so the box has to keep pumping to be stopped;
        // nothing is typed in this block.
        const Typed t = input(host, terminal.input(), [&] { return host.pumps >= 25; });
        EXPECT_EQ(t.text, std::nullopt);
        EXPECT_EQ(host.pumps, 25u);
        EXPECT_EQ(t.err, "Stopped before an answer: cancelled.\n");
    }
    {
        Terminal terminal;
        PumpHost host;
        host.onPump = [&](std::uint32_t pumps) {
            // No cancel check is set here, so the hang-up on pump 20 is the only thing that can
            // end the wait, and the message must name it as the reason.
            if (pumps == 20) terminal.closeController();
        };
        const Typed t = input(host, terminal.input());
        EXPECT_EQ(t.text, std::nullopt);
        EXPECT_EQ(t.err, "End of input before an answer: cancelled.\n");
    }
}

TEST(TerminalOperatorInput, WithoutATerminalItIsCancelledAndSaidSo) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    // The line would be a valid answer on a terminal, so the cancelled result shows that the
    // pipe's text is not taken.
    ASSERT_EQ(::write(fds[1], "abcd\n", 5), 5);
    PumpHost host;
    const Typed t = input(host, fds[0]);
    ::close(fds[0]);
    ::close(fds[1]);
    EXPECT_EQ(t.text, std::nullopt);
    EXPECT_EQ(t.err, "No terminal on the input to answer this question: cancelled.\n");
}

/// The answer to the expander check list when `typed` is all the input there is.
CheckListAnswer checkList(const std::string& typed, std::string* err = nullptr) {
    int fds[2];
    EXPECT_EQ(::pipe(fds), 0);
    // Write first, then close: the operator reads these lines and after them meets the end of
    // input, so no case can wait for more.
    EXPECT_EQ(::write(fds[1], typed.data(), typed.size()), ssize_t(typed.size()));
    ::close(fds[1]);
    PumpHost host;
    std::ostringstream out, errors;
    TerminalOperator op(host, out, errors, fds[0]);
    // The list starts with only the first line ticked, and the third cannot be chosen; the
    // expected ticks in the tests are worked out from this start.
    const CheckListRequest request{"Choose which ones you want to update",
                                   {{"0x0001", 1, true, true}, {"0x0002", 2, true, false}, {"0x0003", 3, false, false}}};
    const CheckListAnswer answer = op.chooseChecked(request);
    ::close(fds[0]);
    if (err != nullptr) *err = errors.str();
    return answer;
}

TEST(TerminalOperatorCheckList, TogglesAllNoneOkAndCancel) {
    struct Case {
        std::string typed;
        bool accepted;
        std::vector<bool> checked;
    };
    // Numbers toggle, so "1 2" turns {true, false, false} into {false, true, false}. "a" ticks the
    // two lines that can be chosen and leaves the third off, "n" clears the ticks, and an empty
    // line accepts what stands. A cancelled list comes back with no ticks at all, not with the
    // starting ones.
    const Case cases[] = {
        {"\n", true, {true, false, false}},
        {"2\n\n", true, {true, true, false}},
        {"1 2\n\n", true, {false, true, false}},
        {"3\n\n", true, {true, false, false}}, // cannot be chosen: stays as it is
        {"a\n\n", true, {true, true, false}},
        {"n\n\n", true, {false, false, false}},
        {"9\nx\n2\n\n", true, {true, true, false}}, // not line numbers: asked again
        {"c\n", false, {}},
    };
    for (const Case& c : cases) {
        const CheckListAnswer answer = checkList(c.typed);
        EXPECT_EQ(answer.accepted, c.accepted) << c.typed;
        EXPECT_EQ(answer.checked, c.checked) << c.typed;
    }
}

TEST(TerminalOperatorCheckList, AtTheEndOfInputTheTicksStandUnlessNoneIsTicked) {
    std::string err;
    // Nothing is typed, so the starting ticks are accepted as if an empty line had come.
    EXPECT_EQ(checkList("", &err).checked, (std::vector<bool>{true, false, false}));
    EXPECT_EQ(err, "No answer on the input: taking the ticked lines.\n");
    // "n" clears the one tick and then the input ends; with nothing ticked the list is cancelled
    // rather than accepted empty.
    const CheckListAnswer none = checkList("n\n", &err);
    EXPECT_FALSE(none.accepted);
    EXPECT_EQ(err, "No answer on the input and nothing ticked: cancelled.\n");
}

} // namespace
} // namespace isp
