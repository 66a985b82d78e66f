/*
 * Holds the known option words in a constant table and hands out a view of it.
 */
#include "programming/checks/OptionWords.h"

namespace isp {
namespace {

constexpr OptionWord kWords[] = {
    {"0100000000000000", 'W'},
    {"FEFF030000000000", 'B'},
    {"0000FCFF07000000", 'G'},
    {"00000000F8FF7F00", 'Y'},
};

} // namespace

std::span<const OptionWord> KnownOptionWords() { return kWords; }

} // namespace isp
