#pragma once
#include <iosfwd>
#include <string>
#include <vector>

namespace isp::pack {

/// The sub-commands of isp-pack. Each takes the arguments after its name, writes its report
/// to `out` and its errors to `err`, and returns the process exit code.
int imageCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
int buildCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
int resourceCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
int listCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

} // namespace isp::pack
