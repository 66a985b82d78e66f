#pragma once

namespace isp {

struct Settings;

/// Whether the service marker file exists and holds exactly the service code and CR LF.
bool serviceModeEnabled(const Settings& settings);

} // namespace isp
