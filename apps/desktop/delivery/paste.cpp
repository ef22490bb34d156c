#include "apps/desktop/delivery/paste.h"

#include "apps/desktop/delivery/clipboard.h"
#include "base/sync/gate.h"

namespace shell::delivery {
namespace {

using namespace std::chrono_literals;

// One delivery at a time, process-wide, in the order they came. A gate rather than a mutex: a sent
// paste hands its hold on to the clipboard restore, which may end it on another thread.
base::sync::Gate g_serial;

void sleep(base::Clock& clock, base::Clock::Duration d) { (void)clock.sleep_for(d, std::stop_token{}); }

// After a sent paste: once the target has read the lazily offered text, put the user's clipboard
// back, unless someone else has taken the clipboard meanwhile. A target that never reads keeps the
// text as a plain entry, so the text is not lost when the offer goes.
void preserve_after_paste(const Desktop& d, const Hooks& hooks, std::string_view text,
                          const clipboard::Snapshot& saved, const clipboard::Published& item, bool is_private) {
  auto& board = d.clipboard;
  bool served = false;
  for (int poll = 0; poll < 200; ++poll) {
    if (item.served->load(std::memory_order_acquire)) {
      served = true;
      break;
    }
    if (board.change_count() != item.change_count) return;
    if (!hooks.wanted() || hooks.superseded()) {
      (void)clipboard::materialize(board, text, item.change_count, is_private);
      return;
    }
    sleep(d.clock, 10ms);
  }
  if (!served) {
    (void)clipboard::materialize(board, text, item.change_count, is_private);
    return;
  }
  sleep(d.clock, 100ms);
  if (is_private || !hooks.wanted() || hooks.superseded()) {
    (void)clipboard::restore(board, saved, item.change_count);
    return;
  }
  // Some targets read the clipboard a second time; offer the text once more before restoring.
  auto second = clipboard::publish(board, text, item.change_count, false);
  if (!second) return;
  for (int poll = 0; poll < 150; ++poll) {
    if (second->served->load(std::memory_order_acquire) || !hooks.wanted() || hooks.superseded()) break;
    if (board.change_count() != second->change_count) return;
    sleep(d.clock, 10ms);
  }
  (void)clipboard::restore(board, saved, second->change_count);
}

}  // namespace

std::expected<Outcome, std::string> deliver(const Desktop& d, std::optional<Target> target, std::string_view text,
                                            bool preserve, bool is_private, const Hooks& hooks,
                                            Restore* restore) {
  auto serial = g_serial.enter(std::stop_token{});  // never stopped: always entered
  if (!hooks.wanted()) return std::unexpected(std::string(kDiscardedBeforeInsert));
  auto& board = d.clipboard;
  auto& keys = d.keys;
  auto& apps = d.frontmost;

  std::optional<clipboard::Snapshot> saved;
  if (preserve) saved = clipboard::snapshot(board);
  const auto [written, count] = clipboard::write(board, text, is_private);
  if (!written) return std::unexpected(std::string(kCopyFailed));
  hooks.stage("clipboard_written");

  auto copied = [](std::string_view message) { return Outcome{true, false, std::string(message)}; };
  if (!keys.may_post()) return copied(kNoPostAccess);
  if (keys.secure_input()) return copied(kSecureInput);
  if (!target || target->pid == d.self_pid) return copied(kNoTarget);

  auto clipboard_current = [&] { return count != 0 && board.change_count() == count; };
  auto frontmost = [&] { return apps.foreground() == target; };

  // Wait for the shortcut's modifiers to be let go: Ctrl+V with Shift still held is another key.
  const auto began = d.clock.now();
  bool prompted = false;
  for (;;) {
    if (keys.keys_released()) break;
    const auto limit = hooks.extended_wait() ? 900s : 6s;
    if (!hooks.wanted() || !keys.may_post() || keys.secure_input() || !clipboard_current()) break;
    const auto elapsed = d.clock.now() - began;
    if (std::chrono::duration_cast<std::chrono::seconds>(elapsed) >= limit) break;
    if (elapsed >= 150ms && !prompted) {
      prompted = true;
      hooks.prompt_release();
    }
    sleep(d.clock, 15ms);
  }
  hooks.stage("modifier_wait_finished");

  // The readiness flags, each read once, in the order that decides which sentence the user sees.
  auto probe = [&]() -> std::optional<std::string_view> {
    if (!hooks.wanted()) return kNotWanted;
    if (!keys.may_post()) return kNoPostAccess;
    if (keys.secure_input()) return kSecureInputManual;
    if (!apps.alive(*target)) return kTargetClosed;
    if (!clipboard_current()) return kClipboardChanged;
    if (!keys.keys_released()) return kKeysHeld;
    if (!hooks.replacement_valid()) return kSelectionChanged;
    return std::nullopt;
  };
  if (auto failed = probe()) return copied(*failed);
  hooks.stage("keys_released");

  if (!frontmost()) {
    if (hooks.superseded()) return copied(kSuperseded);
    if (!apps.activate(*target)) return copied(kFocusRefused);
    const auto asked = d.clock.now();
    while (!frontmost() && d.clock.now() - asked < 500ms && hooks.wanted() && !hooks.superseded()) sleep(d.clock, 10ms);
  }
  hooks.stage("foreground_ready");
  if (auto failed = probe()) return copied(*failed);
  if (!frontmost()) return copied(kFocusChanged);
  if (d.secure_field && d.secure_field(*target)) return copied(kSecureField);

  // The final gate, right before the keystroke.
  if (!keys.may_post()) return copied(kNoPostAccess);
  if (!hooks.wanted() || keys.secure_input() || !apps.alive(*target) || !clipboard_current() || !keys.keys_released() ||
      !frontmost())
    return copied(kChangedBeforePaste);

  // Offered lazily only when there is something to restore: the read tells when restoring is safe.
  std::optional<clipboard::Published> published;
  if (saved) published = clipboard::publish(board, text, count, is_private);
  const bool sent = keys.send_paste(target->pid);
  hooks.stage("paste_sent");
  if (saved && published) {
    if (sent && restore) {
      *restore = [d, hooks, serial = std::move(serial), text = std::string(text), saved = std::move(*saved),
                  published = std::move(*published), is_private] {
        preserve_after_paste(d, hooks, text, saved, published, is_private);
      };
    } else if (sent) {
      preserve_after_paste(d, hooks, text, *saved, *published, is_private);
    } else {
      (void)clipboard::materialize(board, text, published->change_count, is_private);
    }
  }
  return Outcome{true, sent, std::string(sent ? kPasteSent : kPasteNotSent)};
}

}  // namespace shell::delivery
