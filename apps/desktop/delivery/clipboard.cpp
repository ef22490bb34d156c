/*
 * Puts text on the clipboard, as ready bytes or through a provider asked at read time, and saves
 * and restores the earlier content. The change count links the steps: a caller passes the count it
 * last saw as `expected`, and on a mismatch publish, materialize and restore return without
 * replacing anything.
 */
#include "apps/desktop/delivery/clipboard.h"

namespace shell::delivery::clipboard {
namespace {

using platform::clipboard::Offer;

// The same text goes out under each text type, so private text makes three offers and other text
// two.
std::vector<Offer> text_offers(std::string_view text, bool is_private) {
  std::vector<Offer> offers;
  if (is_private) offers.push_back(Offer{std::string(kPrivateHint), std::string(kPrivateHintValue)});
  for (auto type : kTextTypes) offers.push_back(Offer{std::string(type), std::string(text)});
  return offers;
}

}  // namespace

std::pair<bool, std::uint64_t> write(platform::clipboard::Clipboard& board, std::string_view text, bool is_private) {
  return board.replace(text_offers(text, is_private));
}

std::optional<Snapshot> snapshot(platform::clipboard::Clipboard& board) {
  // Taken before the read and compared after it, so content from two different owners is never
  // saved as one snapshot.
  const auto before = board.change_count();
  auto content = board.read(kSnapshotMaxBytes);
  if (!content) return std::nullopt;
  Snapshot saved;
  for (auto& [type, bytes] : content->types)
    if (bytes) saved.pairs.emplace_back(std::move(type), std::move(*bytes));
  if (saved.pairs.empty() || board.change_count() != before) return std::nullopt;
  return saved;
}

std::optional<Published> publish(platform::clipboard::Clipboard& board, std::string_view text, std::uint64_t expected,
                                 bool is_private) {
  if (board.change_count() != expected) return std::nullopt;
  auto served = std::make_shared<std::atomic<bool>>(false);
  std::vector<Offer> offers;
  if (is_private) offers.push_back(Offer{std::string(kPrivateHint), std::string(kPrivateHintValue)});
  // Whatever type a reader asks for, it gets the text.
  auto provide = [copy = std::string(text), served](const std::string&) {
    // Set before the text is handed over. The private hint is offered as plain bytes, so a reader
    // that fetches only the hint does not set the flag.
    served->store(true, std::memory_order_seq_cst);
    return copy;
  };
  for (auto type : kTextTypes) offers.push_back(Offer{std::string(type), platform::clipboard::Provider(provide)});
  auto [ok, count] = board.replace(std::move(offers));
  if (!ok) return std::nullopt;
  return Published{std::move(served), count};
}

bool materialize(platform::clipboard::Clipboard& board, std::string_view text, std::uint64_t expected,
                 bool is_private) {
  if (board.change_count() != expected) return false;
  return write(board, text, is_private).first;
}

bool restore(platform::clipboard::Clipboard& board, const Snapshot& saved, std::uint64_t expected) {
  if (board.change_count() != expected) return false;
  std::vector<Offer> offers;
  for (const auto& [type, bytes] : saved.pairs) offers.push_back(Offer{type, bytes});
  return board.replace(std::move(offers)).first;
}

}  // namespace shell::delivery::clipboard
