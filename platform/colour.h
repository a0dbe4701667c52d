// Colours as the map's pixels hold them, and the 16-colour palette of 4-bit
// images.
#pragma once

#include <array>
#include <cstdint>

namespace skylarcs {

// A colour 0x00BBGGRR: red in the low byte.
using TColor = std::uint32_t;

// The colour's parts, 0 to 255 each.
constexpr int RedOf(TColor colour) { return static_cast<int>(colour & 0xFF); }
constexpr int GreenOf(TColor colour) { return static_cast<int>((colour >> 8) & 0xFF); }
constexpr int BlueOf(TColor colour) { return static_cast<int>((colour >> 16) & 0xFF); }

constexpr TColor clBlack = 0x000000;
constexpr TColor clSilver = 0xC0C0C0;
constexpr TColor clWhite = 0xFFFFFF;

// The 16-colour palette of 4-bit images, in palette order.
extern const std::array<TColor, 16> kPalette16;
// The index of the palette colour nearest to `colour` (the lowest of equals).
int NearestPaletteIndex(TColor colour);

}  // namespace skylarcs
