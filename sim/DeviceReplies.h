#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "sim/DeviceConfig.h"

namespace isp::sim {

/// The ISP module's answer to "Y": "d.dd" in the module's format with `code` as the
/// hardware code it reports.
Bytes ispVersionReply(const IspModule& module, std::uint16_t code);

/// The answer to "W": the 64 record bytes and their 8-bit sum started at 13.
Bytes versionRecordReply(const Bytes& record);

/// The text a boot loader confirms the start request with, by the stored size of the image
/// its memory is made for (data and 4 check bytes).
std::string confirmationText(std::uint32_t storedSize);

/// `record` with its version digits replaced by `version` ("d.dd") and its checksum made
/// right again; unchanged when the record is of no known kind or the version is malformed.
Bytes withRecordVersion(Bytes record, const std::string& version);

} // namespace isp::sim
