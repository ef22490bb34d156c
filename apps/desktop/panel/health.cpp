#include "apps/desktop/panel/health.h"

#include <algorithm>

namespace shell::panel_health {
namespace {

// The pause after `rounds` rounds of making an ended page again.
Duration rebuild_pause(std::uint32_t rounds) {
  Duration pause = kFirstRebuildPause;
  for (std::uint32_t i = 1; i < rounds && pause < kRebuildPauseCap; ++i) pause *= 2;
  return std::min(pause, kRebuildPauseCap);
}

}  // namespace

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
  if (changed && wanted) {
    // Someone is waiting for the panel now: an ended page is made again at once, not at the end
    // of a pause set while nobody was.
    next_rebuild_at.reset();
    unwanted_rebuilds = 0;
  }
  return changed;
}

Pass Health::pass(Duration now, bool wanted_now) {
  visibility(now, wanted_now);
  last_pass_at = now;
  if (gone) {
    // Nothing lives there to challenge: the page waits for its next round, or, while the panel is
    // not wanted and its rounds are spent, for the panel to be wanted.
    if (!wanted && unwanted_rebuilds >= kUnwantedRebuilds) return {};
    if (next_rebuild_at && now < *next_rebuild_at) return {};
  } else if (!wanted) {
    return {};
  }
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
  // a page that fails while it is wanted. An ended page's window is made again, not reloaded:
  // WebKit loads nothing into a view whose process ended.
  if (wanted && escalations != UINT32_MAX) ++escalations;
  step.step = !gone && escalations == 1 ? Step::reload : Step::destroy;
  if (gone) {
    if (rebuilds != UINT32_MAX) ++rebuilds;
    next_rebuild_at = now + rebuild_pause(rebuilds);
    if (!wanted) ++unwanted_rebuilds;
  }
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
  // Only an answer, not a page saying it is ready, shows that pages live again: one that dies just
  // after it said so would otherwise be made again without pause.
  rebuilds = 0;
  next_rebuild_at.reset();
  unwanted_rebuilds = 0;
}

std::optional<Duration> Health::rebuild_due() const {
  if (!gone || !next_rebuild_at || (!wanted && unwanted_rebuilds >= kUnwantedRebuilds)) return std::nullopt;
  return next_rebuild_at;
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
