#pragma once
#include <cstdint>

namespace isp {

/// A colour as red, green and blue bytes.
struct Rgb {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;
    friend bool operator==(const Rgb&, const Rgb&) = default;
};

/// The console's attribute byte: bits 0, 1 and 2 add red, green and blue; bit 3 is bold.
/// These are the values the runs use.
enum ConsoleAttribute : std::uint8_t {
    AttrNormal = 0,
    AttrRed = 1,
    AttrBold = 8,
    AttrBoldRed = 9,
    AttrBoldGreen = 10,
    AttrBoldBlue = 12,
};

inline constexpr std::uint8_t kAttrColourBits = 0x07;
inline constexpr std::uint8_t kAttrBoldBit = 0x08;

/// The colours the console draws with. A view takes them from here rather than choosing its
/// own, so every front end shows the same faces.
struct ConsolePalette {
    Rgb FaceRGB;    ///< background of the grid
    Rgb TextRGB;    ///< characters whose attribute has no colour bit
    Rgb ShadeColor; ///< masks the part of a progress line still to do
    Rgb RedValue;
    Rgb GreenValue;
    Rgb BlueValue;

    /// The colour of a character with this attribute.
    [[nodiscard]] Rgb ColourOf(std::uint8_t attribute) const;
    [[nodiscard]] static bool IsBold(std::uint8_t attribute) { return (attribute & kAttrBoldBit) != 0; }
};

/// The palette for the system's button-face and button-text colours. Pure colours are too
/// bright to read on a light face, so a face whose bytes sum above 672 gets darker ones.
ConsolePalette MakeConsolePalette(Rgb face, Rgb text);

} // namespace isp
