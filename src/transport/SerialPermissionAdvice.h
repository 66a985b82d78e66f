#pragma once
#include <string>
#include <string_view>

namespace isp {

/// What a user whom the system refuses a serial device can do about it. Joining the group
/// that owns the device (usually "dialout") helps only when that group may read and write
/// it; otherwise someone who administers the machine has to grant access.
std::string serialPermissionAdvice(std::string_view group, bool groupMayReadWrite);

} // namespace isp
