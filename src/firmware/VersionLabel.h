#pragma once
#include <string>

namespace isp {

struct FirmwareImage;

/// The version part of a label: " v" and the version text, or " ???" when the image holds
/// no usable version; trailing blanks removed.
std::string versionText(const FirmwareImage& image);

} // namespace isp
