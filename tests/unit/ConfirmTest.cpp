#include <gtest/gtest.h>

#include "programming/run/Confirm.h"
#include "programming/run/Tool.h"
#include "support/ScriptedOperator.h"
#include "support/VirtualHost.h"

namespace isp {
namespace {

struct ConfirmFixture {
    test::VirtualHost host;
    test::ScriptedOperator op;
    Tool tool{host, op, loadSettings()};
    std::uint8_t& memory = tool.run.promptMemory[4];

    /// Asks `times` times; how many were answered yes.
    int yesCount(int kind, int times) {
        int yes = 0;
        for (int i = 0; i < times; ++i) yes += Confirm(tool, "Continue ?", kind, memory) ? 1 : 0;
        return yes;
    }
};

struct RememberCase {
    int kind;
    QuestionAnswer button;
    int answeredWithoutAsking;
};

class ConfirmRemembers : public ::testing::TestWithParam<RememberCase> {};

TEST_P(ConfirmRemembers, AYesAnswersTheFollowingQuestionsOfItsMemoryWithoutAsking) {
    const RememberCase c = GetParam();
    ConfirmFixture f;
    f.op.answer({c.button, QuestionAnswer::No});
    EXPECT_EQ(f.yesCount(c.kind, 1 + c.answeredWithoutAsking), 1 + c.answeredWithoutAsking);
    EXPECT_EQ(f.op.questions.size(), 1u);
    EXPECT_EQ(f.memory, 0);
    EXPECT_FALSE(Confirm(f.tool, "Continue ?", c.kind, f.memory)) << "the memory is used up: asked again";
    EXPECT_EQ(f.op.questions.size(), 2u);
}

INSTANTIATE_TEST_SUITE_P(Cases, ConfirmRemembers,
                         ::testing::Values(RememberCase{1, QuestionAnswer::Yes, 3},
                                           RememberCase{2, QuestionAnswer::Yes, 3},
                                           RememberCase{3, QuestionAnswer::Yes, 0},
                                           RememberCase{4, QuestionAnswer::Yes, 0},
                                           RememberCase{3, QuestionAnswer::YesToAll, 130},
                                           RememberCase{4, QuestionAnswer::YesToAll, 130}));

TEST(Confirm, EachKindShowsItsDialog) {
    struct Shape {
        int kind;
        QuestionType type;
        QuestionButtons buttons;
    };
    const Shape shapes[] = {
        {1, QuestionType::Confirmation, QuestionButtons::YesNo},
        {2, QuestionType::Warning, QuestionButtons::YesNo},
        {3, QuestionType::Confirmation, QuestionButtons::YesNoYesToAll},
        {4, QuestionType::Warning, QuestionButtons::YesNoYesToAll},
        {0, QuestionType::Information, QuestionButtons::Ok},
        {5, QuestionType::Information, QuestionButtons::Ok},
    };
    for (const Shape& s : shapes) {
        ConfirmFixture f;
        f.op.answer({s.buttons == QuestionButtons::Ok ? QuestionAnswer::Ok : QuestionAnswer::No});
        EXPECT_FALSE(Confirm(f.tool, "Programming must restart", s.kind, f.memory)) << "kind " << s.kind;
        ASSERT_EQ(f.op.questions.size(), 1u);
        EXPECT_EQ(f.op.questions[0].text, "Programming must restart");
        EXPECT_EQ(f.op.questions[0].type, s.type) << "kind " << s.kind;
        EXPECT_EQ(f.op.questions[0].buttons, s.buttons) << "kind " << s.kind;
        EXPECT_EQ(f.memory, 0) << "kind " << s.kind;
    }
}

TEST(Confirm, EachMemoryCountsOnItsOwn) {
    ConfirmFixture f;
    f.op.answer({QuestionAnswer::YesToAll, QuestionAnswer::No});
    EXPECT_TRUE(Confirm(f.tool, "a", 3, f.tool.run.promptMemory[3]));
    EXPECT_FALSE(Confirm(f.tool, "b", 3, f.tool.run.promptMemory[4]));
    EXPECT_TRUE(Confirm(f.tool, "a", 3, f.tool.run.promptMemory[3]));
    EXPECT_EQ(f.op.questionTexts(), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(f.tool.run.promptMemory[3], 129);
}

} // namespace
} // namespace isp
