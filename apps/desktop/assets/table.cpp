#include "apps/desktop/assets/table.h"

#include <algorithm>

#include <brotli/decode.h>
#include <fmt/format.h>

namespace assets {

const Entry* Table::find(std::string_view key) const {
  auto it = std::lower_bound(entries_.begin(), entries_.end(), key,
                             [](const Entry& e, std::string_view k) { return e.key < k; });
  if (it == entries_.end() || it->key != key) return nullptr;
  return &*it;
}

bool Table::contains(std::string_view key) const { return find(key) != nullptr; }

std::expected<std::string, LookupError> Table::get(std::string_view key) const {
  const Entry* entry = find(key);
  if (!entry) return std::unexpected(LookupError{LookupError::Kind::absent, fmt::format("Asset not found: {}", key)});
  std::string out(entry->size, '\0');
  std::size_t decoded = out.size();
  // Decoding into a buffer of exactly the recorded size: a stream that would need more fails here
  // instead of growing, and one that yields less is caught by the size comparison.
  auto result = BrotliDecoderDecompress(entry->compressed.size(),
                                        reinterpret_cast<const std::uint8_t*>(entry->compressed.data()), &decoded,
                                        reinterpret_cast<std::uint8_t*>(out.data()));
  if (result != BROTLI_DECODER_RESULT_SUCCESS || decoded != entry->size)
    return std::unexpected(
        LookupError{LookupError::Kind::corrupt, fmt::format("Asset cannot be decompressed: {}", key)});
  return out;
}

}  // namespace assets
