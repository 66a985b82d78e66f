/*
 * Checks when Confirm asks the operator and when it answers from a counter in
 * tool.run.promptMemory. The scripted operator hands out prepared answers and records each
 * question, so the number of recorded questions tells the two apart. A yes can load the counter of
 * its prompt slot, later calls with that slot use it up one by one, and at 0 the operator is asked
 * again. The dialog shown for each kind is checked as well.
 */
#include <gtest/gtest.h>

#include <optional>

#include "programming/run/Confirm.h"
#include "programming/run/Tool.h"
#include "support/ScriptedOperator.h"
#include "support/VirtualHost.h"

namespace isp {
namespace ISP_TEST_FILE {

// The order of the members matters: the tool is built from host and op, and the reference to the
// memory is bound into the tool, so each must be declared after what it uses.
struct ConfirmFixture {
    test::VirtualHost host;
    test::ScriptedOperator op;
    Tool tool{host, op, loadSettings()};
    static constexpr PromptSlot kSlot = PromptSlot::Older;
    std::uint8_t& memory = tool.run.promptMemory[static_cast<std::size_t>(kSlot)];

    /// Asks `times` times; how many were answered yes.
    int yesCount(ConfirmKind kind, int times) {
        // Goes on after a no instead of stopping, so a result equal to `times` proves that every
        // single call was answered yes.
        int yes = 0;
        for (int i = 0; i < times; ++i) yes += Confirm(tool, "Continue ?", kind, kSlot) ? 1 : 0;
        return yes;
    }
};

struct RememberCase {
    ConfirmKind kind;
    QuestionAnswer button;
    // The number of further calls the first answer covers, not counting the question that was
    // really asked.
    int answeredWithoutAsking;
};

class ConfirmRemembers : public ::testing::TestWithParam<RememberCase> {};

TEST_P(ConfirmRemembers, AYesAnswersTheFollowingQuestionsOfItsMemoryWithoutAsking) {
    const RememberCase c = GetParam();
    ConfirmFixture f;
    // The No is meant for the call after the memory has run out. Were it used earlier, the yes
    // count below would fall short.
    f.op.answer({c.button, QuestionAnswer::No});
    // With a Yes to ConfirmKind::YesNo this makes 1 + 3 = 4 calls from one question, and the fifth
    // call asks again. With YesToAll it is 1 + 130 = 131 calls.
    EXPECT_EQ(f.yesCount(c.kind, 1 + c.answeredWithoutAsking), 1 + c.answeredWithoutAsking);
    EXPECT_EQ(f.op.questions.size(), 1u);
    EXPECT_EQ(f.memory, 0);
    EXPECT_FALSE(Confirm(f.tool, "Continue ?", c.kind, f.kSlot)) << "the memory is used up: asked again";
    EXPECT_EQ(f.op.questions.size(), 2u);
}

// A plain Yes is remembered for three more questions only where the dialog has no yes-to-all
// button. Where it has one, Yes covers just the question asked, and YesToAll covers 130 more.
INSTANTIATE_TEST_SUITE_P(Cases, ConfirmRemembers,
                         ::testing::Values(RememberCase{ConfirmKind::YesNo, QuestionAnswer::Yes, 3},
                                           RememberCase{ConfirmKind::WarningYesNo, QuestionAnswer::Yes, 3},
                                           RememberCase{ConfirmKind::YesNoYesToAll, QuestionAnswer::Yes, 0},
                                           RememberCase{ConfirmKind::WarningYesNoYesToAll, QuestionAnswer::Yes, 0},
                                           RememberCase{ConfirmKind::YesNoYesToAll, QuestionAnswer::YesToAll, 130},
                                           RememberCase{ConfirmKind::WarningYesNoYesToAll, QuestionAnswer::YesToAll,
                                                        130}));

TEST(Confirm, EachKindShowsItsDialog) {
    struct Shape {
        std::optional<ConfirmKind> kind; ///< none: an information box
        QuestionType type;
        QuestionButtons buttons;
    };
    const Shape shapes[] = {
        {ConfirmKind::YesNo, QuestionType::Confirmation, QuestionButtons::YesNo},
        {ConfirmKind::WarningYesNo, QuestionType::Warning, QuestionButtons::YesNo},
        {ConfirmKind::YesNoYesToAll, QuestionType::Confirmation, QuestionButtons::YesNoYesToAll},
        {ConfirmKind::WarningYesNoYesToAll, QuestionType::Warning, QuestionButtons::YesNoYesToAll},
        {std::nullopt, QuestionType::Information, QuestionButtons::Ok},
    };
    for (const Shape& s : shapes) {
        // Used only in the failure messages, where -1 stands for the information box.
        const int kind = s.kind ? static_cast<int>(*s.kind) : -1;
        ConfirmFixture f;
        // Answering No also shows that a refusal leaves the memory at 0, which is checked at the
        // end of the loop.
        f.op.answer({s.buttons == QuestionButtons::Ok ? QuestionAnswer::Ok : QuestionAnswer::No});
        if (s.kind) EXPECT_FALSE(Confirm(f.tool, "Programming must restart", *s.kind, f.kSlot)) << "kind " << kind;
        else Inform(f.tool, "Programming must restart");
        ASSERT_EQ(f.op.questions.size(), 1u);
        EXPECT_EQ(f.op.questions[0].text, "Programming must restart");
        EXPECT_EQ(f.op.questions[0].type, s.type) << "kind " << kind;
        EXPECT_EQ(f.op.questions[0].buttons, s.buttons) << "kind " << kind;
        EXPECT_EQ(f.memory, 0) << "kind " << kind;
    }
}

TEST(Confirm, EachMemoryCountsOnItsOwn) {
    ConfirmFixture f;
    f.op.answer({QuestionAnswer::YesToAll, QuestionAnswer::No});
    EXPECT_TRUE(Confirm(f.tool, "a", ConfirmKind::YesNoYesToAll, PromptSlot::OlderOnBus));
    EXPECT_FALSE(Confirm(f.tool, "b", ConfirmKind::YesNoYesToAll, PromptSlot::Older));
    // Answered from the bus memory: the No given for the other slot in between has not cleared it.
    EXPECT_TRUE(Confirm(f.tool, "a", ConfirmKind::YesNoYesToAll, PromptSlot::OlderOnBus));
    EXPECT_EQ(f.op.questionTexts(), (std::vector<std::string>{"a", "b"}));
    // YesToAll stored 130 and the third call took one, which leaves 129. The question "b" used a
    // different slot and took nothing.
    EXPECT_EQ(f.tool.run.promptMemory[static_cast<std::size_t>(PromptSlot::OlderOnBus)], 129);
}

} // namespace
} // namespace isp
