#include "programming/run/Confirm.h"

#include <string>

#include "programming/run/Tool.h"

namespace isp {
namespace {

struct ConfirmKind {
    int kind;
    QuestionType type;
    QuestionButtons buttons;
};

constexpr ConfirmKind kKinds[] = {
    {1, QuestionType::Confirmation, QuestionButtons::YesNo},
    {2, QuestionType::Warning, QuestionButtons::YesNo},
    {3, QuestionType::Confirmation, QuestionButtons::YesNoYesToAll},
    {4, QuestionType::Warning, QuestionButtons::YesNoYesToAll},
};
constexpr ConfirmKind kInformation{0, QuestionType::Information, QuestionButtons::Ok};

constexpr std::uint8_t kAfterYes = 3;
constexpr std::uint8_t kAfterYesToAll = 130;

const ConfirmKind& kindOf(int kind) {
    for (const ConfirmKind& k : kKinds)
        if (k.kind == kind) return k;
    return kInformation;
}

} // namespace

bool Confirm(Tool& tool, std::string_view text, int kind, std::uint8_t& memory) {
    if (memory > 0) {
        --memory;
        return true;
    }
    const ConfirmKind& shape = kindOf(kind);
    switch (tool.op.ask({std::string(text), shape.type, shape.buttons})) {
    case QuestionAnswer::Yes:
        if (shape.buttons == QuestionButtons::YesNo) memory = kAfterYes;
        return true;
    case QuestionAnswer::YesToAll: memory = kAfterYesToAll; return true;
    case QuestionAnswer::No:
    case QuestionAnswer::Ok: return false;
    }
    return false;
}

} // namespace isp
