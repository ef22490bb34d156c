// SHA-256 as lower-case hex. Incremental for streamed audio; one call for a buffer.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace base {

class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;
  Sha256(Sha256&&) noexcept;
  Sha256& operator=(Sha256&&) noexcept;

  // An independent hash in the same running state: continuing or finishing one leaves the other
  // as it was.
  Sha256 copy() const;

  void update(std::string_view bytes);
  void update(const void* data, std::size_t size);
  // The digest of everything fed so far, as 64 lower-case hex characters. Ends the hash.
  std::string finish_hex();
  // The same digest as 32 raw bytes. Ends the hash.
  std::array<std::uint8_t, 32> finish();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

std::string sha256_hex(std::string_view bytes);

}  // namespace base
