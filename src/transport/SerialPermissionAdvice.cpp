/*
 * Words the advice for a refused serial device, choosing between joining its group and asking the
 * administrator.
 */
#include "transport/SerialPermissionAdvice.h"

namespace isp {

std::string serialPermissionAdvice(std::string_view group, bool groupMayReadWrite) {
    // Joining is suggested only for a named group that has access and is not root; the other cases
    // fall through to the administrator.
    if (groupMayReadWrite && !group.empty() && group != "root") {
        const std::string g(group);
        return "the user must be a member of the group '" + g + "' that owns the device (sudo usermod -aG " + g +
               " $USER, then log in again)";
    }
    return "the device is not open to the user's groups: ask the administrator to let the user read and "
           "write it (for example with a udev rule giving it GROUP=\"dialout\", MODE=\"0660\")";
}

} // namespace isp
