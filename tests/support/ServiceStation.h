#pragma once
#include <fstream>

#include "config/Settings.h"
#include "support/ContainerFixture.h"

namespace isp::test {

/// Makes the tool's settings find a service station: the marker file in `dir` holding the
/// service code.
inline void makeServiceStation(Settings& settings, const TempDir& dir) {
    const auto marker = dir / "test.cfg";
    std::ofstream(marker, std::ios::binary) << settings.service.code << "\r\n";
    settings.service.markerPath = marker.string();
}

} // namespace isp::test
