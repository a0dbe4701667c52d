/*
 * Holds the 4-bit palette and finds a colour's nearest entry by the summed squared differences of
 * its three bytes.
 */
#include "platform/colour.h"

namespace skylarcs {

const std::array<TColor, 16> kPalette16 = {
    0x000000, 0x000080, 0x008000, 0x008080, 0x800000, 0x800080, 0x808000, 0x808080,
    0xC0C0C0, 0x0000FF, 0x00FF00, 0x00FFFF, 0xFF0000, 0xFF00FF, 0xFFFF00, 0xFFFFFF,
};

int NearestPaletteIndex(TColor colour) {
  int best = 0;
  long bestDistance = -1;
  for (int i = 0; i < 16; ++i) {
    long distance = 0;
    for (int shift = 0; shift < 24; shift += 8) {
      long d = static_cast<long>((colour >> shift) & 0xFF) - static_cast<long>((kPalette16[i] >> shift) & 0xFF);
      distance += d * d;
    }
    // The strict comparison lets the lowest index win: 0x404040 lies 12,288 from each of entries 0
    // to 7 and gives 0.
    if (bestDistance < 0 || distance < bestDistance) {
      best = i;
      bestDistance = distance;
    }
  }
  return best;
}

}  // namespace skylarcs
