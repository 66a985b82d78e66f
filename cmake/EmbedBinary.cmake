# Writes a C++ source defining a function that returns the bytes of a binary file.
# cmake -DIN=<file> -DOUT=<cpp> -DFUNCTION=<qualified name> -DHEADER=<include> -P EmbedBinary.cmake
file(READ "${IN}" hex HEX)
string(LENGTH "${hex}" digits)
math(EXPR size "${digits} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n" bytes "${bytes}")
string(REGEX MATCH "^(.*)::([^:]+)$" _ "${FUNCTION}")
set(ns "${CMAKE_MATCH_1}")
set(name "${CMAKE_MATCH_2}")
file(WRITE "${OUT}" "// Generated at build time from ${IN}; do not edit.
#include \"${HEADER}\"

namespace ${ns} {
namespace {
constexpr std::uint8_t kBytes[${size}] = {
${bytes}};
} // namespace

std::span<const std::uint8_t> ${name}() { return kBytes; }

} // namespace ${ns}
")
