// The state of one model's weights as the setup view shows it, tagged by `state`. Plain data.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "base/json/codec.h"

namespace local_stt::managed {

namespace weights {
// Neither a verified file nor an operation in progress. It is the first alternative of
// WeightsState, so also the value of a default-constructed one.
struct NotInstalled {
  std::optional<std::uint64_t> resumable_bytes;  // size of a non-empty partial download
  friend bool operator==(const NotInstalled&, const NotInstalled&) = default;
};
struct Downloading {
  std::uint64_t downloaded_bytes = 0;
  std::uint64_t total_bytes = 0;
  friend bool operator==(const Downloading&, const Downloading&) = default;
};
// `bytes` is the size found on disk before hashing, so it can differ from the catalogue's size;
// that difference is only judged once the file has been read.
struct Verifying {
  std::uint64_t bytes = 0;
  friend bool operator==(const Verifying&, const Verifying&) = default;
};
// The result of a verification that matched the catalogue and was recorded.
struct Installed {
  std::uint64_t bytes = 0;
  std::string sha256;
  // Unix time in milliseconds, taken when the registry entry is made.
  std::uint64_t verified_at_ms = 0;
  // How the weights arrived, as passed to verify_file: "import" or "download", for example.
  std::string origin;
  friend bool operator==(const Installed&, const Installed&) = default;
};
// The last operation on the weights failed; the file itself may still be there, as after
// "weights_unreadable".
struct Failed {
  std::string error;  // snake_case code
  // Set when a partial download can be continued, for example 10 with "weights_file_missing" and a
  // partial file of 10 bytes.
  std::optional<std::uint64_t> resumable_bytes;
  friend bool operator==(const Failed&, const Failed&) = default;
};
}  // namespace weights

// A type of its own and not an alias, so the JSON description below belongs to it alone;
// std::holds_alternative and std::get_if still work through the base. The order of the
// alternatives matters, see Tagged below.
struct WeightsState : std::variant<weights::NotInstalled, weights::Downloading, weights::Verifying,
                                   weights::Installed, weights::Failed> {
  using variant::variant;
};

}  // namespace local_stt::managed

namespace base::json {
// The quoted field names here and in the records below are the JSON keys: renaming a member is
// harmless, renaming a key changes what readers receive.
template <>
struct Record<local_stt::managed::weights::NotInstalled> {
  using T = local_stt::managed::weights::NotInstalled;
  static constexpr std::string_view name = "NotInstalled";
  static constexpr auto fields = std::make_tuple(field("resumable_bytes", &T::resumable_bytes, kNullWhenAbsent));
};
template <>
struct Record<local_stt::managed::weights::Downloading> {
  using T = local_stt::managed::weights::Downloading;
  static constexpr std::string_view name = "Downloading";
  static constexpr auto fields =
      std::make_tuple(field("downloaded_bytes", &T::downloaded_bytes), field("total_bytes", &T::total_bytes));
};
template <>
struct Record<local_stt::managed::weights::Verifying> {
  using T = local_stt::managed::weights::Verifying;
  static constexpr std::string_view name = "Verifying";
  static constexpr auto fields = std::make_tuple(field("bytes", &T::bytes));
};
template <>
struct Record<local_stt::managed::weights::Installed> {
  using T = local_stt::managed::weights::Installed;
  static constexpr std::string_view name = "Installed";
  static constexpr auto fields = std::make_tuple(field("bytes", &T::bytes), field("sha256", &T::sha256),
                                                 field("verified_at_ms", &T::verified_at_ms), field("origin", &T::origin));
};
template <>
struct Record<local_stt::managed::weights::Failed> {
  using T = local_stt::managed::weights::Failed;
  static constexpr std::string_view name = "Failed";
  static constexpr auto fields =
      std::make_tuple(field("error", &T::error), field("resumable_bytes", &T::resumable_bytes, kNullWhenAbsent));
};
// Repeats the alternatives of WeightsState and has to stay in step with them.
template <>
struct Tagged<local_stt::managed::WeightsState> {
  using Variant = std::variant<local_stt::managed::weights::NotInstalled, local_stt::managed::weights::Downloading,
                               local_stt::managed::weights::Verifying, local_stt::managed::weights::Installed,
                               local_stt::managed::weights::Failed>;
  static constexpr std::string_view tag = "state";
  static constexpr std::string_view name = "WeightsState";
  // Matched to the alternatives by position: Verifying has index 2 and so the tag "verifying". A
  // new state needs its name at the same place, and a larger array size.
  static constexpr std::array<std::string_view, 5> names = {"not_installed", "downloading", "verifying", "installed",
                                                            "failed"};
};
}  // namespace base::json
