// What a user is told to do to be let at a device: the udev rule of the USB devices and the
// advice for a refused serial port.
#include <gtest/gtest.h>

#include "transport/SerialPermissionAdvice.h"
#include "transport/UdevRule.h"

namespace isp {
namespace ISP_TEST_FILE {

TEST(DeviceAccess, UdevRuleMatchesTheVendorAsSysfsWritesIt) {
    // sysfs shows idVendor as four lower-case digits; any other spelling never matches.
    EXPECT_EQ(UdevRule(0x1D3A),
              "SUBSYSTEM==\"hidraw\", ATTRS{idVendor}==\"1d3a\", MODE=\"0660\", GROUP=\"plugdev\", TAG+=\"uaccess\"");
    EXPECT_NE(UdevRule(0x00AB).find("==\"00ab\""), std::string::npos);
}

TEST(DeviceAccess, JoiningTheOwningGroupIsAdvisedOnlyWhereItHelps) {
    const struct {
        std::string group;
        bool groupMayReadWrite;
        std::string advice;
    } cases[] = {
        {"dialout", true, "member of the group 'dialout'"},
        {"uucp", true, "sudo usermod -aG uucp $USER"},
        {"dialout", false, "ask the administrator"}, // the group may not use it either
        {"root", true, "ask the administrator"},     // nobody is put into root's group
        {"", true, "ask the administrator"},
    };
    for (const auto& c : cases)
        EXPECT_NE(serialPermissionAdvice(c.group, c.groupMayReadWrite).find(c.advice), std::string::npos)
            << c.group << " " << c.groupMayReadWrite << ": " << serialPermissionAdvice(c.group, c.groupMayReadWrite);
}

} // namespace
} // namespace isp
