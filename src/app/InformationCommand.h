#pragma once
#include <iosfwd>
#include <string>

namespace isp {

class Tool;

/// The information text of the firmware the tool has scanned, as a terminal shows it: each
/// line ends in a line feed alone.
std::string InformationTextForTerminal(const Tool& tool);

/// `isp --info`: scans the carried container as start-up does and prints the information text
/// to `out`; returns 0. Without a firmware to load, says so on `err` as a run does and returns
/// the run's result class for it, 1.
int InformationCommand(Tool& tool, std::ostream& out, std::ostream& err);

} // namespace isp
