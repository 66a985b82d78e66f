#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace isp {

/// Orders port names as the port list shows them: "COM" plus a number by the number (COM2
/// before COM10), every other pair by case-sensitive text. Done as the list always did it,
/// with a bubble sort over neighbouring pairs, because with mixed names the rule is not a
/// total order and only that procedure gives the list its familiar order.
void sortPortNames(std::vector<std::string>& names);

/// The caption of each port button: its name, with "&" before the first digit of the name
/// that is still unused in the pool "1234567890" (each digit serves one button only), so
/// COM1, COM3, COM13 read COM&1, COM&3, COM13.
std::vector<std::string> acceleratorCaptions(const std::vector<std::string>& names);

} // namespace isp
