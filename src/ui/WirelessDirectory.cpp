/*
 * Walks a fixed table of places in the firmware image, compares the number byte at each with the
 * table's own and formats the six bytes behind it as version and date. Nothing is searched for, so
 * the table has to match the layout of the image.
 */
#include "ui/WirelessDirectory.h"

#include <cstdint>
#include <string_view>

namespace isp {
namespace {

/// Where each wireless device's entry lies in a controller firmware, and its model name.
struct DirectoryEntry {
    std::uint8_t number;
    std::size_t offset;
    std::string_view name;
};

constexpr std::size_t kFirstEntry = 411'696;
constexpr std::size_t kEntryStride = 28'704;

// Entries 0 to 20 lie at equal distances: entry 2 is at 411,696 + 2 * 28,704 = 469,104. Numbers 28
// and 38 lie before that row and have their offsets written out.
constexpr std::size_t at(std::size_t e) { return kFirstEntry + kEntryStride * e; }

constexpr DirectoryEntry kDirectory[] = {
    {0, at(0), "Motion detector RM-10"},     {1, at(1), "Motion detector RM-20"},
    {2, at(2), "Curtain detector RC-10"},    {3, at(3), "Door contact RO-10"},
    {4, at(4), "Door contact RO-20"},        {5, at(5), "Glass-break detector RG-10"},
    {6, at(6), "Smoke detector RS-10"},      {7, at(7), "Heat detector RH-10"},
    {8, at(8), "Flood detector RF-10"},      {9, at(9), "Vibration detector RV-10"},
    {10, at(10), "Outdoor siren RA-10"},     {11, at(11), "Indoor siren RA-20"},
    {12, at(12), "Key fob RK-10"},           {13, at(13), "Key fob RK-20"},
    {14, at(14), "Panic button RP-10"},      {15, at(15), "Relay output RR-10"},
    {16, at(16), "Input module RI-10"},      {17, at(17), "Repeater RX-10"},
    {18, at(18), "Temperature sensor RT-10"}, {19, at(19), "Outdoor detector RM-30"},
    {20, at(20), "Gas detector RN-10"},      {28, 320'496, "Wireless keypad KW-028"},
    {38, 382'992, "Wireless keypad KW-038"},
};

std::string hex2(std::uint8_t b) {
    constexpr char kDigits[] = "0123456789ABCDEF";
    return {kDigits[b >> 4], kDigits[b & 0x0F]};
}

} // namespace

std::vector<std::string> WirelessDirectoryLines(const FirmwareImage& image, std::size_t column) {
    std::vector<std::string> lines;
    for (const auto& entry : kDirectory) {
        const auto b = [&](std::size_t k) { return image.byteAt(entry.offset + k); };
        std::string line = b(0) == entry.number ? std::string(entry.name) : "???";
        line += ' ';
        // The blanks go in before the "v" is appended, which puts it exactly at `column`: a line
        // of 16 characters gets 4 blanks for column 20. A longer line stays as it is, and its "v"
        // stands further right.
        if (line.size() < column) line.insert(0, column - line.size(), ' ');
        // The first byte is printed as a decimal number, the others as two hex digits each, so the
        // bytes 09 99 20 19 05 31 read v9.99 2019-05-31.
        line += "v" + std::to_string(b(1)) + "." + hex2(b(2)) + " " + hex2(b(3)) + hex2(b(4)) + "-" + hex2(b(5)) +
                "-" + hex2(b(6));
        lines.push_back(std::move(line));
    }
    return lines;
}

} // namespace isp
