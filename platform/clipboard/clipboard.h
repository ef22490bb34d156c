// The system clipboard as the delivery needs it: one entry of typed data, replaced whole, with a
// change count that moves whenever anyone (this application included) takes the clipboard. Data can
// be offered lazily: a provider answers when another application reads it, which is how the paste
// procedure learns that the target has taken the text. Every call blocks briefly; any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace platform::clipboard {

// Answers a read of lazily offered data, given the type asked for; runs on the clipboard's own thread.
using Provider = std::function<std::string(const std::string& type)>;

// One type of an entry: its bytes now, or a provider asked on every read.
struct Offer {
  std::string type;
  std::variant<std::string, Provider> data;
};

// What the clipboard holds now: each type with its bytes (nothing where the owner gave none).
struct Content {
  std::vector<std::pair<std::string, std::optional<std::string>>> types;
};

class Clipboard {
 public:
  virtual ~Clipboard() = default;
  // The count now; every owner change seen so far is counted. Never 0 once the clipboard runs.
  virtual std::uint64_t change_count() = 0;
  // Takes the clipboard with these offers. Success and the change count right after taking it;
  // failure when another client took it in between or the system refused.
  virtual std::pair<bool, std::uint64_t> replace(std::vector<Offer> offers) = 0;
  // Reads every type the owner offers, giving up (nothing) past `max_bytes` in total; nothing for an
  // empty clipboard.
  virtual std::optional<Content> read(std::size_t max_bytes) = 0;
};

}  // namespace platform::clipboard
