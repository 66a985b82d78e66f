/*
 * Builds JSON fragments as plain text. jsonArray inserts its items unchanged, so strings must have
 * passed through jsonString first.
 */
#include "app/JsonText.h"

#include <cstdio>

namespace isp {

std::string jsonString(std::string_view text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20 || c >= 0x7F) {
                char esc[8];
                std::snprintf(esc, sizeof esc, "\\u%04x", c);
                out += esc;
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    return out + "\"";
}

std::string jsonStringOrNull(std::string_view text) { return text.empty() ? std::string("null") : jsonString(text); }

std::string jsonArray(const std::vector<std::string>& items, std::size_t indent) {
    if (items.empty()) return "[]";
    // With indent 2 the items start after four blanks and the closing bracket after two.
    const std::string inner = "\n" + std::string(indent + 2, ' ');
    std::string out = "[";
    for (std::size_t i = 0; i < items.size(); ++i) out += (i == 0 ? "" : ",") + inner + items[i];
    return out + "\n" + std::string(indent, ' ') + "]";
}

} // namespace isp
