// Every write of this application to the clipboard: the text of a dictation, plain or offered
// lazily (so the paste can tell when the target has read it), and the save and restore of what the
// user had there. Every write after the first is guarded by the change count: a clipboard that
// someone else changed in the meantime is never overwritten by a stale restore or a late copy. Calls
// block briefly; any thread (the paste procedure's under its lock, the tray's copy).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/clipboard/clipboard.h"

namespace shell::delivery::clipboard {

// The text types: UTF-8 text under the X name most readers ask for first and under its MIME name.
inline constexpr std::string_view kTextTypes[] = {"UTF8_STRING", "text/plain;charset=utf-8"};
// The hint password managers put on secrets, which clipboard histories and sync tools honour.
inline constexpr std::string_view kPrivateHint = "x-kde-passwordManagerHint";
inline constexpr std::string_view kPrivateHintValue = "secret";
// Larger clipboards are not saved, so they are not restored either.
inline constexpr std::size_t kSnapshotMaxBytes = 16 * 1024 * 1024;

// The saved clipboard: each type with its bytes, in the owner's order.
struct Snapshot {
  std::vector<std::pair<std::string, std::string>> pairs;
};

// A lazily offered text on the clipboard. `served` turns true (sequentially consistent store) when
// another application has read it; the poller reads it with acquire loads.
struct Published {
  std::shared_ptr<std::atomic<bool>> served;
  std::uint64_t change_count = 0;
};

// One plain text entry. Success and the change count right after taking the clipboard.
std::pair<bool, std::uint64_t> write(platform::clipboard::Clipboard& board, std::string_view text, bool is_private);

// Nothing for an empty clipboard, one whose types all lack data, one larger than 16 MiB, or one
// that changed while it was read.
std::optional<Snapshot> snapshot(platform::clipboard::Clipboard& board);

// The text offered lazily, only if the count is still `expected`.
std::optional<Published> publish(platform::clipboard::Clipboard& board, std::string_view text, std::uint64_t expected,
                                 bool is_private);

// A plain text entry in place of a lazily offered one, only if the count is still `expected`.
bool materialize(platform::clipboard::Clipboard& board, std::string_view text, std::uint64_t expected,
                 bool is_private);

// The saved entry back, only if the count is still `expected`.
bool restore(platform::clipboard::Clipboard& board, const Snapshot& saved, std::uint64_t expected);

}  // namespace shell::delivery::clipboard
