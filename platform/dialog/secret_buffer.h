// Bytes of a secret someone typed (an API key), in one heap block of fixed capacity that is never
// reallocated, so no stray copy is left behind, and that is overwritten with zeros when the buffer
// is cleared, moved from or destroyed. Bytes beyond the capacity are counted, not kept. Move-only;
// one thread at a time.
#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <string_view>

namespace platform::dialog {

class SecretBuffer {
 public:
  explicit SecretBuffer(std::size_t capacity);
  SecretBuffer(SecretBuffer&& other) noexcept;
  SecretBuffer& operator=(SecretBuffer&& other) noexcept;
  SecretBuffer(const SecretBuffer&) = delete;
  SecretBuffer& operator=(const SecretBuffer&) = delete;
  ~SecretBuffer();

  // Appends what fits; the rest only counts towards overflowed().
  void append(std::string_view bytes);
  // Room for writing in place, then commit(n) of what was written there.
  std::span<char> spare();
  void commit(std::size_t n);
  // Zeros every byte and empties the buffer.
  void clear();

  std::string_view view() const { return {data_.get(), size_}; }
  bool overflowed() const { return overflow_; }

 private:
  std::unique_ptr<char[]> data_;
  std::size_t capacity_ = 0;
  std::size_t size_ = 0;
  bool overflow_ = false;
};

// Overwrites `bytes` with zeros in a way the compiler may not drop.
void wipe(std::span<char> bytes);

}  // namespace platform::dialog
