#pragma once
#include <cstdint>
#include <string_view>

namespace isp {

class Tool;

/// Asks the operator `text` and returns true for yes. `memory` (an entry of
/// `run.promptMemory`) counts questions still to be answered yes without asking: while it
/// is above 0 it is lowered and the answer is yes at once. Kinds: 1 confirmation and 2
/// warning with Yes and No, where Yes also answers the next three; 3 confirmation and 4
/// warning with Yes, No and Yes to all, where Yes to all answers the next 130; any other
/// kind is information with OK, which answers no.
bool Confirm(Tool& tool, std::string_view text, int kind, std::uint8_t& memory);

} // namespace isp
