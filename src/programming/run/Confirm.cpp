/*
 * Keeps a countdown of remembered yes answers for each prompt slot in `run.promptMemory` and asks
 * the operator only when it is at 0.
 */
#include "programming/run/Confirm.h"

#include <string>

#include "programming/run/Tool.h"

namespace isp {
namespace {

struct ConfirmShape {
    QuestionType type;
    QuestionButtons buttons;
};

/// By `ConfirmKind`.
constexpr ConfirmShape kShapes[] = {
    {QuestionType::Confirmation, QuestionButtons::YesNo},
    {QuestionType::Warning, QuestionButtons::YesNo},
    {QuestionType::Confirmation, QuestionButtons::YesNoYesToAll},
    {QuestionType::Warning, QuestionButtons::YesNoYesToAll},
};

// The answer that sets the count is not itself counted: after Yes the slot goes 3, 2, 1, 0 and the
// fourth later question is asked again.
constexpr std::uint8_t kAfterYes = 3;
constexpr std::uint8_t kAfterYesToAll = 130;

} // namespace

bool Confirm(Tool& tool, std::string_view text, ConfirmKind kind, PromptSlot slot) {
    std::uint8_t& memory = tool.run.promptMemory[static_cast<std::size_t>(slot)];
    if (memory > 0) {
        --memory;
        return true;
    }
    const ConfirmShape& shape = kShapes[static_cast<std::size_t>(kind)];
    switch (tool.op.ask({std::string(text), shape.type, shape.buttons})) {
    case QuestionAnswer::Yes:
        // Where Yes to all is offered, a plain Yes leaves the memory at 0, so the slot's next
        // question is asked again.
        if (shape.buttons == QuestionButtons::YesNo) memory = kAfterYes;
        return true;
    case QuestionAnswer::YesToAll: memory = kAfterYesToAll; return true;
    case QuestionAnswer::No:
    case QuestionAnswer::Ok: return false;
    }
    return false;
}

void Inform(Tool& tool, std::string_view text) {
    tool.op.ask({std::string(text), QuestionType::Information, QuestionButtons::Ok});
}

} // namespace isp
