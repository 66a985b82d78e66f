#pragma once
#include <string>

namespace isp {

class Host;
class Tool;

/// Offers the default settings after a successful update of the devices whose firmware keeps
/// settings that a new version may not read (types 12, 25, 27, 29, 30, 33, 36, 37, 40, 42, 61,
/// from version x.09 on). "AUTODEFAULT" runs restore them without asking, other automatic runs
/// leave them; otherwise the operator confirms by typing a four-letter code. The console shows
/// "Restoring default settings" with "ok" or "ERROR".
void RestoreDefaults(Tool& tool);

/// Four different lower-case letters drawn at random: the code the operator types to confirm.
std::string DefaultsCode(Host& host);

} // namespace isp
