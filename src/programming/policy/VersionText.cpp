#include "programming/policy/VersionText.h"

namespace isp {
namespace {

// Where the build digits go in a text that has none: after "d.dd".
constexpr std::size_t kBuildAt = 4;
constexpr std::string_view kNoBuild = ".000";
constexpr std::size_t kDatedLength = 15;   // "d.dd yyyy-mm-dd"
constexpr std::size_t kVersionLength = 19; // "d.dd.ddd yyyy-mm-dd"
// Full records of the 8- and 16-bit types carry 48 text bytes; the unknown one matches them.
constexpr std::size_t kRecordTextLength = 48;

} // namespace

VersionMark MarkOf(std::string_view record) {
    return static_cast<VersionMark>(record.size() > 1 ? static_cast<std::uint8_t>(record[1]) : 1);
}

std::string RecordText(std::string_view record) {
    return record.size() > 2 ? std::string(record.substr(2)) : std::string();
}

std::string ShortVersion(std::string_view record) { return RecordText(record).substr(0, 4); }

std::string ComparableVersion(std::string_view record) {
    std::string text = RecordText(record);
    if (text.size() > kBuildAt && text[kBuildAt] == ' ') {
        text.resize(std::min(text.size(), kDatedLength));
        text.insert(kBuildAt, kNoBuild);
        return text;
    }
    text.resize(std::min(text.size(), kVersionLength));
    return text;
}

std::string ShownModuleVersion(std::string_view digits) {
    std::string shown;
    shown += digits.size() > 0 ? digits[0] : '0';
    shown += '.';
    shown += digits.size() > 1 ? digits.substr(1, 2) : std::string_view();
    return shown;
}

std::string UnknownVersionRecord(std::uint16_t type) {
    std::string record{static_cast<char>(type & 0xFF), static_cast<char>(VersionMark::Valid)};
    std::string text = "?.?? ???\?-?\?-??";
    text.resize(kRecordTextLength, ' ');
    return record + text;
}

} // namespace isp
