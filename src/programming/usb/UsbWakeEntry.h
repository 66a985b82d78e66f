#pragma once
#include <cstdint>
#include <vector>

#include "programming/entry/EnterBootLoader.h"

namespace isp {

class Tool;
struct EntryConstants;

/// The wake request or command that makes the running firmware of a USB device of `type`
/// restart into its boot loader (41, 105, 141, 142, 165, 262 and the network modules 131,
/// 144, 154, 191); nullptr for other types.
const std::vector<std::uint8_t>* UsbWakeRequest(const EntryConstants& entry, std::uint16_t type);

/// Keypads and modules woken over USB (41, 105, 141, 142, 165, 262): up to three attempts,
/// each asking the ISP module first and, without an answer, sending the wake request and
/// following the device through its restart.
EntryOutcome UsbWakeEntry(Tool& tool);

} // namespace isp
