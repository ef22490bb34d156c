/*
 * Recolours template pictures and reorders pixel bytes for the host, working on copies so the
 * caller's image stays as it was.
 */
#include "platform/tray/tray.h"

namespace platform::tray {

Image painted(const Image& image, std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
  if (!image.template_image) return image;
  Image out = image;
  for (std::size_t i = 0; i + 3 < out.rgba.size(); i += 4) {
    out.rgba[i] = red;
    out.rgba[i + 1] = green;
    out.rgba[i + 2] = blue;
  }
  return out;
}

std::vector<std::uint8_t> argb_network_order(const Image& image) {
  // Rounds down to whole pixels: 10 bytes give an output of 8, matching the loop, which stops
  // after the second pixel.
  std::vector<std::uint8_t> out(image.rgba.size() / 4 * 4);
  for (std::size_t i = 0; i + 3 < image.rgba.size(); i += 4) {
    out[i] = image.rgba[i + 3];
    out[i + 1] = image.rgba[i];
    out[i + 2] = image.rgba[i + 1];
    out[i + 3] = image.rgba[i + 2];
  }
  return out;
}

}  // namespace platform::tray
