/*
 * Turns a device type code into a display name and a chip suffix. The tables give the codes that
 * exist, their families and their suffixes; names() joins the first two into one array on its
 * first call, and find reads that array and adds the suffix. catalogueLookup wraps find for
 * callers that want strings and a code reset to 0 on failure.
 */
#include "devices/DeviceCatalogue.h"

#include <array>
#include <string>
#include <vector>

namespace isp {
namespace {

/// A run of consecutive codes of one kind of device.
struct Family {
    std::uint16_t first;
    std::uint16_t last;
    std::string_view kind;   ///< the word operators pick by
    std::string_view prefix; ///< two letters of the model code
    std::string_view tail;   ///< text after the model code, if any
};

// Codes without a family of their own are "Module MD-nnn". Later rows override earlier ones.
constexpr Family kFamilies[] = {
    {1, 262, "Module", "MD", ""},
    {12, 12, "GSM module", "GM", ""},
    {25, 25, "GSM module", "GM", ""},
    {27, 27, "GSM module", "GM", " SIM300/SIM900"},
    {29, 30, "GSM module", "GM", ""},
    {33, 33, "GSM module", "GM", " SIM300/SIM900"},
    {36, 37, "GSM module", "GM", ""},
    {40, 40, "GSM module", "GM", " SIM300/SIM900"},
    {42, 42, "GSM module", "GM", ""},
    {61, 61, "GSM module", "GM", " SIM300/SIM900"},
    {17, 17, "Tester", "TS", ""},
    {31, 32, "Tester", "TS", ""},
    {179, 179, "Tester", "TS", ""},
    {28, 28, "Wireless keypad", "KW", ""},
    {176, 176, "Wireless keypad", "KW", ""},
    {208, 214, "Keypad", "KP", ""},
    {228, 228, "Keypad", "KP", ""},
    {233, 238, "Keypad", "KP", ""},
    {26, 26, "Communication module", "CM", ""},
    {137, 137, "Communication module", "CM", ""},
    {39, 39, "System module", "SM", ""},
    {41, 41, "System module", "SM", ""},
    {100, 100, "System module", "SM", ""},
    {105, 105, "System module", "SM", ""},
    {144, 144, "Network module", "NM", ""},
    {131, 131, "Control panel", "CP", ""},
    {146, 148, "Control panel", "CP", ""},
    {152, 154, "Control panel", "CP", ""},
    {166, 175, "Control panel", "CP", ""},
    {191, 191, "Control panel", "CP", ""},
    {241, 248, "Control panel", "CP", ""},
    {157, 158, "Wireless controller", "WX", ""},
    {218, 219, "Wireless controller", "WX", " (915 MHz)"},
    {159, 159, "Bus converter", "BC", ""},
    {189, 190, "Bus module", "BM", ""},
    {217, 217, "Bus module", "BM", ""},
    {225, 226, "Bus module", "BM", ""},
    {193, 198, "Expander", "EX", " (STM32F100)"},
    {199, 200, "Expander", "EX", ""},
    {201, 201, "Expander", "EX", " (STM32F102)"},
    {202, 207, "Expander", "EX", " (STM32F030)"},
};

/// The codes that have a row.
constexpr std::pair<std::uint16_t, std::uint16_t> kRows[] = {
    {1, 105}, {109, 144}, {146, 154}, {157, 163}, {165, 176}, {178, 179}, {189, 191},
    {193, 220}, {223, 228}, {233, 248}, {254, 255}, {262, 262},
};

constexpr std::pair<std::uint16_t, std::string_view> kChipSuffixes[] = {
    {19, " (W78E058B)"}, {36, " (W78E365)"}, {56, " (W78E365)"}, {57, " (W78E365)"},
    {58, " (W78E365)"},  {61, " (W78E365)"}, {67, " (STM8S105/205/207)"}, {89, " (STM8S103)"},
    {93, " (STM8S105)"}, {104, " (Nuvoton W78E058)"},
};

// Sizes the name array, whose elements are written unchecked, so it must be at least the highest
// code in kRows.
constexpr std::uint16_t kHighestCode = 262;

/// Names built once from the tables above; index = code.
const std::array<std::optional<std::string>, kHighestCode + 1>& names() {
    // Built on the first call and kept until the program ends, so the string views that find
    // returns into these names stay valid.
    static const auto table = [] {
        std::array<std::optional<std::string>, kHighestCode + 1> t;
        for (auto [first, last] : kRows)
            for (unsigned code = first; code <= last; ++code) {
                // Each code in kRows needs a family, as the pointer is dereferenced below; the
                // first row, 1 to 262, covers them all.
                const Family* family = nullptr;
                // The last match wins: 27 first meets "Module", then the GSM row, and becomes "GSM
                // module GM-027 SIM300/SIM900".
                for (const auto& f : kFamilies)
                    if (code >= f.first && code <= f.last) family = &f;
                std::string number = std::to_string(code);
                // Pads to three digits, so 7 becomes "007" and names of one kind sort by number. A
                // code of four digits would make the unsigned count wrap.
                number.insert(0, 3 - number.size(), '0');
                t[code] = std::string(family->kind) + " " + std::string(family->prefix) + "-" + number +
                          std::string(family->tail);
            }
        // Must follow the loop, which has already given 254 and 255 ordinary module names.
        t[254] = "Other 24MHz device";
        t[255] = "Other 12MHz device";
        return t;
    }();
    return table;
}

} // namespace

std::optional<CatalogueEntry> DeviceCatalogue::find(std::uint16_t code) {
    // The range test comes first because the array index is unchecked; a gap such as 106 is in
    // range but holds no name.
    if (code > kHighestCode || !names()[code]) return std::nullopt;
    CatalogueEntry entry{*names()[code], {}};
    // The suffix stays apart from the family's tail: 61 has " SIM300/SIM900" in its name and "
    // (W78E365)" here.
    for (auto [c, suffix] : kChipSuffixes)
        if (c == code) entry.chipSuffix = suffix;
    return entry;
}

std::string catalogueLookup(std::uint16_t& code, std::string& chipSuffix) {
    chipSuffix.clear();
    const auto entry = DeviceCatalogue::find(code);
    if (!entry) {
        code = 0;
        return "???";
    }
    chipSuffix = entry->chipSuffix;
    return std::string(entry->name);
}

} // namespace isp
