#include "apps/desktop/panel/health.h"

namespace shell::panel_health {

bool Health::visibility(Duration now, bool wanted_now) {
  if (last_pass_at && now - *last_pass_at > kInterruptedGap) {
    pending_nonce.reset();
    unanswered = Duration::zero();
    delivered = false;
    if (loading_since) loading_since = now;
  }
  if (wanted && pending_nonce && delivered && since && now > *since) unanswered += now - *since;
  since = now;
  const bool changed = wanted != wanted_now;
  wanted = wanted_now;
  if (!wanted) {
    pending_nonce.reset();
    delivered = false;
  }
  return changed;
}

Pass Health::pass(Duration now, bool wanted_now) {
  visibility(now, wanted_now);
  last_pass_at = now;
  if (!wanted && !gone) return {};
  if (!listening && !loading_since) loading_since = now;
  const Duration loaded_for = listening ? Duration::zero() : now - *loading_since;
  if (!gone && loaded_for < kLoadLimit && unanswered < kUnansweredLimit) {
    if (!pending_nonce) {
      pending_nonce = ++last_nonce;
      delivered = false;
    }
    return {Step::challenge, *pending_nonce};
  }
  Pass step{.gone = gone, .missed = listening ? unanswered : loaded_for};
  // While the panel is not wanted only an ended page gets here, and the escalation climbs only for
  // a page that fails while it is wanted. An ended page's window is made again at once: WebKit
  // loads nothing into a view whose process ended, reloaded or not.
  if (wanted && escalations != UINT32_MAX) ++escalations;
  step.step = !gone && escalations == 1 ? Step::reload : Step::destroy;
  pending_nonce.reset();
  unanswered = Duration::zero();
  delivered = false;
  gone = false;
  // What is made again loads again: its time to say it is ready starts now.
  listening = false;
  loading_since = now;
  return step;
}

void Health::acknowledge(std::uint64_t nonce) {
  if (pending_nonce != nonce) return;
  pending_nonce.reset();
  escalations = 0;
  unanswered = Duration::zero();
  delivered = false;
  listening = true;
}

void Health::deliver(Duration now, std::uint64_t nonce) {
  if (pending_nonce != nonce || delivered || !listening) return;
  visibility(now, wanted);  // the time before this is not the page's
  delivered = true;
}

void Health::loading(Duration now) {
  listening = false;
  loading_since = now;
  delivered = false;
}

void Health::ready() {
  listening = true;
  loading_since.reset();
}

void Health::ended() {
  gone = true;
  listening = false;
}

}  // namespace shell::panel_health
