/*
 * Fills one block either through append() or by writing into spare() and then calling commit().
 * Both paths clamp to the room left, so size_ never exceeds capacity_ and the subtraction cannot
 * wrap. A moved-from buffer has capacity zero and keeps nothing appended to it.
 */
#include "platform/dialog/secret_buffer.h"

#include <string.h>

#include <algorithm>
#include <utility>

namespace platform::dialog {

void wipe(std::span<char> bytes) {
  if (!bytes.empty()) explicit_bzero(bytes.data(), bytes.size());
}

SecretBuffer::SecretBuffer(std::size_t capacity) : data_(new char[capacity]), capacity_(capacity) {}

SecretBuffer::SecretBuffer(SecretBuffer&& other) noexcept
    : data_(std::move(other.data_)),
      capacity_(std::exchange(other.capacity_, 0)),
      size_(std::exchange(other.size_, 0)),
      overflow_(std::exchange(other.overflow_, false)) {}

SecretBuffer& SecretBuffer::operator=(SecretBuffer&& other) noexcept {
  if (this != &other) {
    // The old block is zeroed first, because the next assignment frees it.
    clear();
    data_ = std::move(other.data_);
    capacity_ = std::exchange(other.capacity_, 0);
    size_ = std::exchange(other.size_, 0);
    overflow_ = std::exchange(other.overflow_, false);
  }
  return *this;
}

SecretBuffer::~SecretBuffer() { clear(); }

void SecretBuffer::append(std::string_view bytes) {
  // With capacity 8 and an empty buffer, 10 bytes give n = 8 and set the overflow flag.
  const std::size_t n = std::min(bytes.size(), capacity_ - size_);
  std::copy_n(bytes.data(), n, data_.get() + size_);
  size_ += n;
  if (n < bytes.size()) overflow_ = true;
}

std::span<char> SecretBuffer::spare() { return {data_.get() + size_, capacity_ - size_}; }

void SecretBuffer::commit(std::size_t n) { size_ += std::min(n, capacity_ - size_); }

void SecretBuffer::clear() {
  // Wipes the whole capacity, since spare() may have been written to without a commit().
  if (data_) wipe({data_.get(), capacity_});
  size_ = 0;
  overflow_ = false;
}

}  // namespace platform::dialog
