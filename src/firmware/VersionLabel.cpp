/*
 * Cuts the displayed version out of an image's version record, as its version mark directs.
 */
#include "firmware/VersionLabel.h"

#include "firmware/FirmwareImage.h"

namespace isp {

std::string versionText(const FirmwareImage& image) {
    std::string v = "???";
    const auto& vr = image.versionRecord;
    if (image.mark() == VersionMark::Legacy) v = "v" + vr.substr(2, 4);
    if (image.mark() == VersionMark::Valid) v = "v" + vr.substr(2);
    // A "v" or "?" is present, so the search finds a character.
    v.erase(v.find_last_not_of(' ') + 1);
    return " " + v;
}

} // namespace isp
