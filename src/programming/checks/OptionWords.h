#pragma once
#include <span>
#include <string_view>

namespace isp {

/// An option word the devices are known to carry, with the letter that names it in the exit
/// code and on the command line.
struct OptionWord {
    std::string_view digits; ///< the eight bytes in received order, as upper-case hexadecimal
    char letter;
};

/// The four known words: W, B, G and Y.
std::span<const OptionWord> KnownOptionWords();

} // namespace isp
