/*
 * Draws a text as a QR code in SVG: libqrencode gives a square grid of modules, and each dark one
 * becomes a small square in a single path over a white background.
 */
#include <qrencode.h>

#include <memory>

#include "pairing_payload.hpp"

namespace tenvora_remote {

namespace {

constexpr int kQuietZone = 4;
constexpr int kMinimumPixels = 256;

struct QrFree {
  void operator()(QRcode* code) const { QRcode_free(code); }
};

}  // namespace

tenvora::Result<std::string> pairing_qr_svg(std::string_view text) {
  // A string view need not end in a NUL, which the C call below relies on.
  const std::string data(text);
  std::unique_ptr<QRcode, QrFree> code(
      QRcode_encodeString(data.c_str(), 0, QR_ECLEVEL_M, QR_MODE_8, 1));
  if (!code) return tenvora::fail("could not build pairing QR code");

  const int modules = code->width + 2 * kQuietZone;
  // Rounded up to whole pixels per module: 21 modules and the quiet zone make 29, (256 + 28) / 29
  // gives 9, and the picture is 261 pixels wide.
  const int scale = (kMinimumPixels + modules - 1) / modules;
  const std::string size = std::to_string(modules * scale);
  const std::string step = std::to_string(scale);
  std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + size + "\" height=\"" +
                    size + "\" viewBox=\"0 0 " + size + " " + size +
                    "\" shape-rendering=\"crispEdges\"><rect width=\"" + size + "\" height=\"" +
                    size + "\" fill=\"#ffffff\"/><path fill=\"#111827\" d=\"";
  const std::string square = "h" + step + "v" + step + "h-" + step + "z";
  for (int y = 0; y < code->width; ++y) {
    for (int x = 0; x < code->width; ++x) {
      // The lowest bit alone says whether a module is dark.
      if ((code->data[y * code->width + x] & 1) == 0) continue;
      // Appended piece by piece: GCC 12 reads "M" + a temporary as an overlapping copy at -O2.
      svg += 'M';
      svg += std::to_string((x + kQuietZone) * scale);
      svg += ' ';
      svg += std::to_string((y + kQuietZone) * scale);
      svg += square;
    }
  }
  svg += "\"/></svg>";
  return svg;
}

}  // namespace tenvora_remote
