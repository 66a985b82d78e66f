#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "firmware/ContainerReader.h"
#include "firmware/FirmwareImage.h"
#include "firmware/FirmwarePresence.h"
#include "firmware/SharedBytes.h"

namespace isp {

/// A deciphered image kept from the start-up scan, so that it becomes current by a plain copy.
struct StoredImage {
    SharedBytes data;
    std::int32_t storedLength = 0;
    std::uint16_t deviceType = 0;
    EntryKind kind = EntryKind::Sized;
};

/// One line of the firmware list: the display text and, for block images, their 4 tag bytes.
struct FirmwareListEntry {
    std::string text;
    std::string tag;
};

/// Everything the tool knows about the firmware it carries: the working image, the images
/// kept from the scan, which device types are present, and the lists shown to the operator.
struct FirmwareLibrary {
    static constexpr std::size_t kCapacity = 20; ///< slots of the store and entries of the list

    FirmwareImage image;                  ///< the working image
    std::vector<StoredImage> store;       ///< slots 1..20 are indices 0..19
    FirmwarePresence presence;
    std::vector<FirmwareListEntry> list;  ///< sorted by text
    std::vector<std::string> lines;       ///< one per scanned entry, for the firmware choice
    std::string chipSuffix;               ///< set by the last catalogue lookup
    std::string versionLabel;             ///< text of the version label
    /// The start-up scan's entries, read and deciphered together before it loads them one by
    /// one; empty outside the scan (entries are then read from the file as they are wanted).
    std::vector<ReadEntry> readAhead;
};

} // namespace isp
