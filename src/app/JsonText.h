#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace isp {

/// The version of the report form (docs/report.schema.json) that every file written by
/// --report follows; it changes with any field that a reader could trip over.
inline constexpr int kReportSchemaVersion = 1;

/// `text` as a JSON string, quotes included. The devices' texts are single-byte characters:
/// every byte outside printable ASCII is escaped as the Latin-1 character it would be, so the
/// file is always valid UTF-8.
std::string jsonString(std::string_view text);

/// `text` as a JSON string, or null when it is empty.
std::string jsonStringOrNull(std::string_view text);

/// A JSON array of `items` (each already JSON), one item per line, indented two blanks more
/// than `indent`; "[]" when there are none.
std::string jsonArray(const std::vector<std::string>& items, std::size_t indent);

} // namespace isp
