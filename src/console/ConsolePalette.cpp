/*
 * Works out the console's colours: MakeConsolePalette picks the pure or the darker set by the
 * brightness of the face, and ColourOf later mixes the stored set by attribute bits.
 */
#include "console/ConsolePalette.h"

#include <array>

namespace isp {

namespace {

struct ColourSet {
    Rgb red, green, blue;
};

constexpr int kLightFaceSum = 672; // sums above this count as a light face
constexpr ColourSet kOnDarkFace{{0xFF, 0, 0}, {0, 0xFF, 0}, {0, 0, 0xFF}};
constexpr ColourSet kOnLightFace{{0xD0, 0, 0}, {0, 0xD0, 0}, {0, 0, 0xD0}};

// Seven parts face to one part text, summed as int so the bytes cannot overflow: face 240 and text
// 0 give 1680 / 8 = 210.
std::uint8_t shade(std::uint8_t face, std::uint8_t text) { return static_cast<std::uint8_t>((7 * face + text) / 8); }

Rgb operator|(Rgb a, Rgb b) {
    return {static_cast<std::uint8_t>(a.red | b.red), static_cast<std::uint8_t>(a.green | b.green),
            static_cast<std::uint8_t>(a.blue | b.blue)};
}

} // namespace

Rgb ConsolePalette::ColourOf(std::uint8_t attribute) const {
    // Bold alone (8) has no colour bit and gets the text colour; 9 gives plain red.
    if ((attribute & kAttrColourBits) == 0) return TextRGB;
    // The index is the bit number, so this order must match the attribute bits.
    const std::array<Rgb, 3> bitColours{RedValue, GreenValue, BlueValue};
    Rgb colour; // black
    for (std::size_t bit = 0; bit < bitColours.size(); ++bit)
        if (attribute & (1u << bit)) colour = colour | bitColours[bit];
    return colour;
}

ConsolePalette MakeConsolePalette(Rgb face, Rgb text) {
    const int faceSum = face.red + face.green + face.blue;
    const ColourSet& set = faceSum > kLightFaceSum ? kOnLightFace : kOnDarkFace;
    ConsolePalette p;
    p.FaceRGB = face;
    p.TextRGB = text;
    p.ShadeColor = {shade(face.red, text.red), shade(face.green, text.green), shade(face.blue, text.blue)};
    p.RedValue = set.red;
    p.GreenValue = set.green;
    p.BlueValue = set.blue;
    return p;
}

} // namespace isp
