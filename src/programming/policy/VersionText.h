#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "firmware/FirmwareImage.h"

namespace isp {

// Version records (type byte, mark byte, text) as the version policy compares them. Texts
// compare as byte strings: "1.05" is below "1.10", "?" above every digit.

/// The mark of a version record (its second byte); a record too short to have one is unknown.
VersionMark MarkOf(std::string_view record);

/// The text of a version record, from its third byte.
std::string RecordText(std::string_view record);

/// The four characters of a legacy version ("1.05"), from the record's third byte.
std::string ShortVersion(std::string_view record);

/// The version and date of a full record as they are compared: at most 19 characters,
/// "d.dd.ddd yyyy-mm-dd". A text without the three build digits ("d.dd yyyy-mm-dd") counts as
/// build .000, so "1.12 2019-05-02" compares as "1.12.000 2019-05-02".
std::string ComparableVersion(std::string_view record);

/// The ISP module's three version digits as shown: "501" reads "5.01".
std::string ShownModuleVersion(std::string_view digits);

/// The record of a device whose boot loader named its type but whose own record says no
/// version: full, of that type, with the text "?.?? ????-??-??" padded with blanks.
std::string UnknownVersionRecord(std::uint16_t type);

} // namespace isp
