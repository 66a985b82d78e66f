#include "transport/SerialPermissionAdvice.h"

namespace isp {

std::string serialPermissionAdvice(std::string_view group, bool groupMayReadWrite) {
    if (groupMayReadWrite && !group.empty() && group != "root") {
        const std::string g(group);
        return "the user must be a member of the group '" + g + "' that owns the device (sudo usermod -aG " + g +
               " $USER, then log in again)";
    }
    return "only its owner may use it: ask the administrator to give the user read and write access "
           "(a udev rule with GROUP=\"dialout\", MODE=\"0660\"), and check that no other program holds the port";
}

} // namespace isp
