/*
 * Parses hexadecimal pairs into bytes and checks them against a rule, reporting the first failure
 * as a sentence that starts with the rule's own wording. Bytes gather in a local vector and move
 * to the caller's only after the length, interleaving and suffix tests have passed.
 */
#include "platform/ByteString.h"

#include <algorithm>

namespace isp {
namespace {

int digitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

std::string describe(const ByteStringRule& rule) {
    std::string what = rule.length == 0 ? std::string("1 to 255 bytes") : std::to_string(rule.length) + " bytes";
    what += " written as hexadecimal pairs separated by blanks, e.g. \"41 42 FF\"";
    if (rule.interleaved) what += ", with FF after every character";
    // A new kind of suffix needs its own wording here; the check in parseByteString compares
    // whatever bytes the rule holds.
    if (rule.suffix == "\r\n") what += ", ending in 0D 0A";
    else if (rule.suffix == "\r") what += ", ending in 0D";
    return what;
}

} // namespace

std::string parseByteString(std::string_view text, const ByteStringRule& rule, std::vector<std::uint8_t>& out) {
    std::vector<std::uint8_t> bytes;
    std::size_t i = 0;
    while (i < text.size()) {
        if (text[i] == ' ' || text[i] == '\t') {
            ++i;
            continue;
        }
        std::size_t end = i;
        while (end < text.size() && text[end] != ' ' && text[end] != '\t') ++end;
        const std::string_view token = text.substr(i, end - i);
        // The length is tested first, so a one-character token is never indexed past its end. "4F"
        // gives 4 * 16 + 15 = 79, while "4142" is refused for its missing blank.
        if (token.size() != 2 || digitValue(token[0]) < 0 || digitValue(token[1]) < 0)
            return describe(rule) + "; \"" + std::string(token) + "\" is not a hexadecimal pair";
        bytes.push_back(static_cast<std::uint8_t>(digitValue(token[0]) * 16 + digitValue(token[1])));
        i = end;
    }
    const std::string found = "; it holds " + std::to_string(bytes.size()) + " bytes";
    if (rule.length != 0 && bytes.size() != rule.length) return describe(rule) + found;
    // This also runs after a fixed length has matched, so 255 stays the ceiling there too.
    if (bytes.empty() || bytes.size() > 255) return describe(rule) + found;
    if (rule.interleaved) {
        // Index 1 is the second byte, and the message counts from 1: 41 FF 42 00 is reported as
        // byte 4.
        for (std::size_t k = 1; k < bytes.size(); k += 2)
            if (bytes[k] != 0xFF) return describe(rule) + "; byte " + std::to_string(k + 1) + " is not FF";
    }
    const std::string_view suffix = rule.suffix;
    // The size test must come first, because it keeps the start of the comparison inside the
    // vector.
    if (!suffix.empty() &&
        (bytes.size() < suffix.size() ||
         !std::equal(suffix.begin(), suffix.end(), bytes.end() - static_cast<std::ptrdiff_t>(suffix.size()),
                     [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; })))
        return describe(rule) + "; its last bytes differ";
    out = std::move(bytes);
    return {};
}

} // namespace isp
