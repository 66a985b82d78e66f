#include "programming/run/Tool.h"

namespace isp {

// Out of line: every member's construction and destruction would otherwise be emitted by each user.
Tool::Tool(Host& host, Operator& op, Settings settings) : host(host), op(op), settings(std::move(settings)) {}

Tool::~Tool() = default;

} // namespace isp
