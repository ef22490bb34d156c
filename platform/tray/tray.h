// The tray icon: a small picture in the desktop's status area with a tooltip, which tells the
// application of every press and release on it, with the icon's rectangle, so that the
// application can open its own menu window there. Nothing else is drawn or decided here.
// Implementations: tray_sni (Linux: a StatusNotifierItem of our own on the session bus, or an
// XEmbed status icon where no StatusNotifierWatcher runs) and tray_fake (in memory, for tests).
// The application picks one at start.
//
// Threads: every call on the main thread; the click callback runs on the main thread.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace platform::tray {

// Where the icon is, in screen pixels as the host reports them. A host that tells only the click
// point gives a rectangle of no size at that point.
struct Rect {
  double x = 0, y = 0, width = 0, height = 0;
  friend bool operator==(const Rect&, const Rect&) = default;
};

enum class Button { left, middle, right };

// One press or release of a mouse button on the icon. Double clicks and pointer movement are not
// reported. A host that reports only whole clicks gives a press and then a release.
struct ClickEvent {
  Button button = Button::left;
  bool down = false;
  // The icon's rectangle when the event happened.
  Rect icon;
  // The X server time of the event, for a window shown in answer to it; 0 when the host gave none.
  std::uint32_t time = 0;
  friend bool operator==(const ClickEvent&, const ClickEvent&) = default;
};

// A square RGBA picture (not premultiplied, rows top to bottom). A template image is drawn in one
// colour with varying alpha: the layer paints it in the host's foreground colour where it knows
// it, else in the desktop theme's text colour, since Linux hosts do not recolour pictures.
struct Image {
  std::uint32_t size = 0;
  std::vector<std::uint8_t> rgba;  // size × size × 4 bytes
  bool template_image = false;
  friend bool operator==(const Image&, const Image&) = default;
};

struct Item {
  std::string id;     // stable, names the item for the status area
  std::string title;  // what the status area may show as the item's name
  std::string tooltip;
  Image icon;
};

class Tray {
 public:
  virtual ~Tray() = default;

  // Shows the item until the object goes; installing again replaces the item and the callback. A
  // failure says in one sentence why no icon can be shown.
  virtual std::expected<void, std::string> install(const Item& item, std::function<void(const ClickEvent&)> on_click) = 0;

  // Replace the picture or the tooltip of the installed item; false before install or when the
  // host could not be told.
  virtual bool set_icon(const Image& icon) = 0;
  virtual bool set_tooltip(const std::string& text) = 0;
};

// A template image in `rgb`, each pixel keeping its alpha; other images as they are.
Image painted(const Image& image, std::uint8_t red, std::uint8_t green, std::uint8_t blue);

// The picture as a StatusNotifierItem pixmap: ARGB32 in network byte order.
std::vector<std::uint8_t> argb_network_order(const Image& image);

}  // namespace platform::tray
