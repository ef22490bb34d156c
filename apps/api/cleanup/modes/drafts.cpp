/*
 * Runs a model on a recording's preview text after its release, so that the final run can take
 * over the answer if its input matches. An entry is made by begin, filled with the newest suitable
 * preview by offer, and turned into a running draft by start once the wait set off by release is
 * over. Then take removes the entry, compares keys, and hands the draft over as a Pending or drops
 * it. Entries are destroyed outside the map's lock, because dropping one waits for its draft
 * thread.
 */
#include "apps/api/cleanup/modes/drafts.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>

#include "apps/api/cleanup/failure/failure.h"
#include "apps/api/cleanup/modes/diagnostics_scope.h"
#include "apps/api/cleanup/modes/processing.h"
#include "apps/api/latency/trace.h"
#include "apps/api/vocabulary/processing.h"
#include "base/json/writer.h"
#include "base/runtime/loop_thread.h"
#include "base/runtime/with_deadline.h"
#include "base/unicode/unicode.h"

namespace cleanup::modes::speculative {
namespace {

using base::Clock;
using processing::Outcome;

bool ending_byte(char c) { return c == '.' || c == '!' || c == '?'; }

transcription::ApiError draft_error(std::string message) {
  return cleanup::failure(transcription::ErrorCode::invalid_request, std::move(message), transcription::Retry::no);
}

// The last character of a non-empty text.
base::unicode::Char last_char(std::string_view text) {
  base::unicode::Char c;
  for (std::size_t at = 0; at < text.size(); at = c.end) c = base::unicode::next(text, at);
  return c;
}

// The last run of non-white-space characters.
std::string_view last_word(std::string_view text) {
  // Trailing white space does not move either bound, so "call Ann " gives "Ann". A text without a
  // word gives an empty view.
  std::size_t begin = 0, end = 0;
  bool in_word = false;
  for (std::size_t at = 0; at < text.size();) {
    const auto c = base::unicode::next(text, at);
    if (base::unicode::is_white_space(c.code)) {
      in_word = false;
    } else {
      if (!in_word) begin = c.begin;
      in_word = true;
      end = c.end;
    }
    at = c.end;
  }
  return text.substr(begin, end - begin);
}

}  // namespace

// A single-value watch: empty, then the draft's outcome, or closed when the task ended without one.
struct Drafts::Channel {
  std::mutex mutex;
  std::condition_variable_any changed;
  std::optional<Outcome> outcome;
  bool closed = false;

  // An empty value closes the channel. Both states persist, so a waiter that arrives after the
  // send still sees it.
  void send(std::optional<Outcome> value) {
    std::lock_guard g(mutex);
    if (value)
      outcome = std::move(value);
    else
      closed = true;
    changed.notify_all();
  }
};

struct Drafts::Snapshot {
  ProcessingAttempt attempt;
  std::string key;
  transcription::Vocabulary vocabulary;
};

// The raw text is kept beside the key so that a final text one mark longer can be keyed again with
// the draft's own text.
struct Drafts::Candidate {
  std::string key;
  std::string raw;
  Clock::Instant started;
  std::shared_ptr<Channel> channel;
  base::runtime::LoopThread task;  // dropping the candidate stops the draft and waits for it
};

struct Drafts::Entry {
  std::optional<Snapshot> snapshot;
  std::unique_ptr<Candidate> candidate;
  Clock::Instant created_at;
  // The first release sets this and later ones return early. The next flag follows when the
  // catch-up wait is over; from then on offer may start the draft itself.
  bool release_requested = false;
  bool released = false;
  bool draft_started = false;
};

// The thread is declared last and so destroyed first: its body writes done through a reference,
// which must still exist while the thread is joined.
struct Drafts::CatchUp {
  std::atomic<bool> done{false};
  base::runtime::LoopThread thread;
};

// The taken draft's outcome, awaited by the final run's hedge in place of its primary request.
class Drafts::Pending final : public PendingDraft {
 public:
  // Owning the candidate means that destroying this object stops a draft still running. The clock
  // and tracker are reached through the reference, so the Drafts object must outlive it.
  Pending(Drafts& drafts, base::Uuid recording, std::unique_ptr<Candidate> candidate, bool exact)
      : drafts_(drafts), recording_(recording), candidate_(std::move(candidate)), exact_(exact) {}

  Outcome await(std::stop_token stop) override {
    Channel& channel = *candidate_->channel;
    std::unique_lock lock(channel.mutex);
    // A year ahead amounts to no deadline. The draft keeps its own, so in practice an outcome, a
    // close or a stop ends this wait.
    const auto far = drafts_.clock_->now() + std::chrono::hours(24 * 365);
    drafts_.clock_->wait_until(lock, channel.changed, far, stop,
                               [&] { return channel.outcome.has_value() || channel.closed; });
    if (channel.outcome) {
      Outcome outcome = *channel.outcome;
      lock.unlock();
      if (outcome.result) {
        // Goes to the record in scope on the awaiting thread; the draft's own record travels
        // inside the outcome. A failed draft sets neither flag.
        diagnostics::update([](diagnostics::Diagnostics& d) {
          d.reused_draft = true;
          d.prepared_at_release = true;
        });
        drafts_.detail(recording_, "mode_draft_reuse_match", exact_ ? "exact" : "sentence_ending");
        if (drafts_.latency_) latency::mark(drafts_.latency_->traces, recording_, "mode_draft_reused");
      } else {
        drafts_.detail(recording_, "mode_draft_failed", "chosen_model");
      }
      return outcome;
    }
    if (channel.closed) {
      lock.unlock();
      drafts_.detail(recording_, "mode_draft_miss", "interrupted");
      drafts_.detail(recording_, "mode_draft_failed", "chosen_model");
      return Outcome{std::unexpected(draft_error("Draft processing stopped.")), {}};
    }
    // Neither an outcome nor a close arrived, so the wait itself was cut short. The draft has not
    // failed, hence Retry::yes here.
    return Outcome{std::unexpected(cleanup::failure(transcription::ErrorCode::interrupted,
                                                    "Draft processing was stopped.", transcription::Retry::yes)),
                   {}};
  }

 private:
  Drafts& drafts_;
  const base::Uuid recording_;
  std::unique_ptr<Candidate> candidate_;
  const bool exact_;
};

std::optional<std::string> key_with_raw(const ProcessingAttempt& attempt, const transcription::Vocabulary& vocabulary,
                                        std::string_view raw) {
  // The key is the JSON text of all that must agree, so comparing keys compares settings and text
  // at once. Taking raw separately lets a final attempt's settings be keyed with the draft's text.
  std::string out;
  base::json::TextWriter w(out);
  w.begin_array();
  base::json::write(w, attempt.profile);
  base::json::write(w, attempt.request.context);
  w.string(raw);
  base::json::write(w, vocabulary);
  w.unsigned_int(attempt.prompt_version);
  w.end_array();
  return out;
}

std::optional<std::string> key(const ProcessingAttempt& attempt, const transcription::Vocabulary& vocabulary) {
  return key_with_raw(attempt, vocabulary, attempt.raw_text);
}

// Looser than the test in take, since it does not look at the draft's answer. For a draft of "send
// it", the finals "send it" and "send it." pass if the settings agree, while "send it now" fails
// on length.
bool could_reuse(std::string_view draft_key, std::string_view raw, const ProcessingAttempt& final_attempt,
                 const transcription::Vocabulary& vocabulary) {
  const std::string_view final_raw = final_attempt.raw_text;
  if (!final_raw.starts_with(raw)) return false;
  if (final_raw.size() != raw.size() && !(final_raw.size() == raw.size() + 1 && ending_byte(final_raw.back())))
    return false;
  auto k = key_with_raw(final_attempt, vocabulary, raw);
  return k && *k == draft_key;
}

namespace {

// The sentence-ending test: the final text is the finished draft's text plus the mark the draft's
// answer already ends with, under the same settings.
bool matches_completed_ending(const std::string& draft_key, const std::string& raw, const Outcome* finished,
                              const ProcessingAttempt& final_attempt, const transcription::Vocabulary& vocabulary) {
  using vocabulary::processing::Editable;
  auto k = key_with_raw(final_attempt, vocabulary, raw);
  if (!k || *k != draft_key) return false;
  const std::string& final_raw = final_attempt.raw_text;
  if (raw.empty() || final_raw.size() != raw.size() + 1 || !final_raw.starts_with(raw) ||
      !ending_byte(final_raw.back()))
    return false;
  const char ending = final_raw.back();
  // After a digit or symbol the mark could belong to a token, so the draft's text must end in a
  // letter. The last word must not look like a file name, address or path either: "see notes.txt"
  // is turned down.
  if (!base::unicode::is_alphabetic(last_char(raw).code)) return false;
  if (last_word(raw).find_first_of(".@/\\:") != std::string_view::npos) return false;
  // The added mark could change what the vocabulary pass does. The segments must therefore be
  // equal up to the last, and the last must be editable and differ by the mark alone.
  auto draft_text = vocabulary::processing::process(raw, vocabulary);
  auto final_text = vocabulary::processing::process(final_raw, vocabulary);
  if (!draft_text || !final_text) return false;
  const auto& a = draft_text->segments;
  const auto& b = final_text->segments;
  if (a.empty() || a.size() != b.size()) return false;
  if (!std::equal(a.begin(), a.end() - 1, b.begin())) return false;
  const auto* last_a = std::get_if<Editable>(&a.back());
  const auto* last_b = std::get_if<Editable>(&b.back());
  if (!last_a || !last_b || last_b->text != last_a->text + ending) return false;
  if (!finished || !finished->result) return false;
  // With "." as the mark, "Send it." passes: it ends in the mark and "t" stands before it. "Send
  // it" lacks the mark, and "Send it..." has another mark before the last.
  const std::string_view text = base::unicode::trim_end(*finished->result);
  if (text.empty() || text.back() != ending) return false;
  const std::string_view before = text.substr(0, text.size() - 1);
  if (before.empty()) return false;
  const char32_t prior = last_char(before).code;
  return prior != U'.' && prior != U'!' && prior != U'?' && prior != U'\u2026';
}

}  // namespace

Drafts::Drafts(std::shared_ptr<base::Clock> clock, std::shared_ptr<latency::Tracker> latency)
    : clock_(std::move(clock)), latency_(std::move(latency)) {}

Drafts::~Drafts() {
  std::vector<std::unique_ptr<CatchUp>> catch_ups;
  {
    std::lock_guard g(catch_ups_mutex_);
    catch_ups.swap(catch_ups_);
  }
  catch_ups.clear();  // stops and joins them before the entries go
  clear();
}

void Drafts::detail(const base::Uuid& recording, std::string_view name, base::json::Value value) {
  if (latency_) latency::detail(latency_->traces, recording, name, std::move(value));
}

void Drafts::begin(const base::Uuid& recording) {
  std::vector<std::unique_ptr<Entry>> dropped;  // stopped outside the lock
  std::lock_guard g(entries_mutex_);
  if (entries_.contains(recording)) return;
  const auto now = clock_->now();
  for (auto it = entries_.begin(); it != entries_.end();) {
    // The cast drops fractions, so an age of 1.9 s counts as 1 s. Expired entries go first, which
    // may spare the oldest live one from the size limit below.
    if (std::chrono::duration_cast<std::chrono::seconds>(now - it->second->created_at) >= kEntryLifetime) {
      dropped.push_back(std::move(it->second));
      it = entries_.erase(it);
    } else {
      ++it;
    }
  }
  if (entries_.size() > kMaxEntries - 1) {
    auto oldest = std::min_element(entries_.begin(), entries_.end(), [](const auto& a, const auto& b) {
      return a.second->created_at < b.second->created_at;
    });
    dropped.push_back(std::move(oldest->second));
    entries_.erase(oldest);
  }
  auto entry = std::make_unique<Entry>();
  entry->created_at = now;
  entries_.emplace(recording, std::move(entry));
}

void Drafts::offer(const base::Uuid& recording, ProcessingAttempt attempt, transcription::Vocabulary vocabulary,
                   std::shared_ptr<Processor> processor) {
  // A preview turned down by these checks leaves the earlier snapshot in place, so a draft can
  // still start from that one.
  const ModeProfile& profile = attempt.profile;
  if (profile.kind != ModeKind::super || !profile.process_while_speaking) return;
  if (!profile.text_model || profile.text_model->provider == transcription::ProviderId::local) return;
  if (base::unicode::trim(attempt.raw_text).size() < kMinPreviewBytes || attempt.raw_text.size() > kMaxPreviewBytes)
    return;
  auto k = key(attempt, vocabulary);
  if (!k || k->size() > kMaxKeyBytes) return;
  // Read before the map is locked, so the history's mutex is not nested inside the map's.
  const bool worth = worthwhile();

  std::lock_guard g(entries_mutex_);
  auto it = entries_.find(recording);
  // An unknown recording is ignored, so begin has to come first. Once a draft has started, its
  // snapshot is no longer replaced.
  if (it == entries_.end() || it->second->draft_started) return;
  Entry& entry = *it->second;
  entry.snapshot = Snapshot{std::move(attempt), std::move(*k), std::move(vocabulary)};
  // Until the catch-up wait is over the preview is just stored. After it, a new preview starts the
  // draft at once, which covers a release that found no snapshot.
  if (entry.release_requested && entry.released) start(entry, recording, std::move(processor), worth);
}

void Drafts::release(const base::Uuid& recording, std::shared_ptr<Processor> processor) {
  {
    std::lock_guard g(entries_mutex_);
    auto it = entries_.find(recording);
    if (it == entries_.end() || it->second->release_requested) return;
    it->second->release_requested = true;
  }
  std::lock_guard g(catch_ups_mutex_);
  // Erasing joins the thread, so it is limited to those that have set done, their last step;
  // otherwise this call could sit through another recording's wait.
  std::erase_if(catch_ups_, [](const auto& c) { return c->done.load(); });
  auto catch_up_task = std::make_unique<CatchUp>();
  CatchUp& task = *catch_up_task;
  task.thread = base::runtime::LoopThread("draft catch-up", [this, &task, recording, processor = std::move(processor)](std::stop_token stop) {
    // During this sleep late previews can still replace the snapshot, so the draft starts from the
    // newest text. A false result skips the draft.
    if (clock_->sleep_for(kCatchUp, stop)) catch_up(recording, processor);
    task.done = true;
  });
  catch_ups_.push_back(std::move(catch_up_task));
}

void Drafts::catch_up(const base::Uuid& recording, std::shared_ptr<Processor> processor) {
  const bool worth = worthwhile();
  std::lock_guard g(entries_mutex_);
  auto it = entries_.find(recording);
  if (it == entries_.end() || !it->second->release_requested || it->second->draft_started) return;
  it->second->released = true;
  start(*it->second, recording, std::move(processor), worth);
}

// The caller holds entries_mutex_. A missing snapshot, a poor history or a cooling model leaves
// draft_started unset, so a later offer can try again.
void Drafts::start(Entry& entry, const base::Uuid& recording, std::shared_ptr<Processor> processor, bool worth) {
  if (!entry.snapshot || entry.candidate) return;
  if (!worth) {
    detail(recording, "mode_draft_skipped", "rarely_reused");
    return;
  }
  const Snapshot& snapshot = *entry.snapshot;
  if (snapshot.attempt.profile.text_model && processor->cooling_down(*snapshot.attempt.profile.text_model)) return;
  entry.draft_started = true;
  auto channel = std::make_shared<Channel>();
  if (latency_) {
    latency::count(latency_->traces, recording, "mode_draft_requests");
    latency::count(latency_->traces, recording, "mode_release_draft_requests");
  }
  const auto deadline = processing::polish_timeout(snapshot.attempt.profile, *processor);

  auto candidate = std::make_unique<Candidate>();
  candidate->key = snapshot.key;
  candidate->raw = snapshot.attempt.raw_text;
  candidate->started = clock_->now();
  candidate->channel = channel;
  // The thread gets copies and shared pointers, with no reference to the entry or to this object,
  // so take can remove the entry while the draft runs.
  candidate->task = base::runtime::LoopThread("mode draft", [clock = clock_, channel, processor, deadline,
                                                             attempt = snapshot.attempt,
                                                             vocabulary = snapshot.vocabulary](std::stop_token stop) {
    const auto started = clock->now();
    auto measured = diagnostics::measure_into(std::make_shared<diagnostics::Shared>(), *clock, [&] {
      // The run goes on a thread of its own so that the deadline can be kept while it blocks.
      const auto record = diagnostics::current();
      auto result = base::runtime::with_deadline("mode draft run", {*clock, started + deadline, stop},
                                                 [&](std::stop_token run_stop) {
                                                   // The record in scope is thread-local, so it is
                                                   // installed again on the run's thread; without this
                                                   // the run's changes would miss the draft's record.
                                                   diagnostics::Scope scope(record);
                                                   return processing::run(attempt, vocabulary, *processor,
                                                                          std::nullopt, *clock, run_stop);
                                                 });
      using Unfinished = base::runtime::Unfinished;
      // A finished run passes on its result, text or error. A stop gives an empty optional, which
      // closes the channel; an exception or a missed deadline becomes an error outcome.
      if (result) return std::optional(std::move(*result));
      if (result.error() == Unfinished::stopped) return std::optional<transcription::Result<std::string>>();
      if (result.error() == Unfinished::threw)  // logged; the draft is only lost
        return std::optional<transcription::Result<std::string>>(
            std::unexpected(draft_error("Draft processing failed.")));
      return std::optional<transcription::Result<std::string>>(
          std::unexpected(draft_error("Draft processing timed out.")));
    });
    // Something must be sent on this path too, or await would block until its own stop.
    if (!measured.result) return channel->send(std::nullopt);
    channel->send(Outcome{std::move(*measured.result), std::move(measured.diagnostics)});
  });
  entry.candidate = std::move(candidate);
}

std::optional<TakenDraft> Drafts::take(const base::Uuid& recording, const ProcessingAttempt& final_attempt,
                                       const transcription::Vocabulary& vocabulary) {
  // Moved out under the lock, so that an unused draft is stopped after the map is free again. A
  // second take finds no entry.
  std::unique_ptr<Entry> entry;
  {
    std::lock_guard g(entries_mutex_);
    auto it = entries_.find(recording);
    if (it != entries_.end()) {
      entry = std::move(it->second);
      entries_.erase(it);
    }
  }
  // A released snapshot counts even if no draft was started from it, so a history that has stopped
  // drafts can recover.
  if (entry && entry->candidate)
    observe(could_reuse(entry->candidate->key, entry->candidate->raw, final_attempt, vocabulary));
  else if (entry && entry->snapshot && entry->release_requested)
    observe(could_reuse(entry->snapshot->key, entry->snapshot->attempt.raw_text, final_attempt, vocabulary));

  if (!entry || !entry->candidate) {
    detail(recording, "mode_draft_miss", final_attempt.profile.process_while_speaking ? "no_candidate" : "disabled");
    return std::nullopt;
  }
  std::unique_ptr<Candidate> candidate = std::move(entry->candidate);
  detail(recording, "mode_draft_age_ms", diagnostics::whole_ms(clock_->now() - candidate->started));
  detail(recording, "mode_draft_input_bytes", candidate->raw.size());
  detail(recording, "mode_final_input_bytes", final_attempt.raw_text.size());

  auto final_key = key(final_attempt, vocabulary);
  if (!final_key) return std::nullopt;
  const bool exact = *final_key == candidate->key;
  bool ending = false;
  if (!exact) {
    // Stays empty while the draft is still running, which rules out the ending match. An exact key
    // needs no finished draft, as await waits for it.
    std::optional<Outcome> finished;
    {
      std::lock_guard g(candidate->channel->mutex);
      finished = candidate->channel->outcome;
    }
    ending = matches_completed_ending(candidate->key, candidate->raw, finished ? &*finished : nullptr, final_attempt,
                                      vocabulary);
  }
  if (!exact && !ending) {
    detail(recording, "mode_draft_miss", candidate->raw == final_attempt.raw_text ? "settings_changed" : "input_changed");
    const auto& a = candidate->raw;
    const auto& b = final_attempt.raw_text;
    // The range is cut to the shorter text so that neither is read past its end. "send it now" and
    // "send it later" share 8 bytes.
    const auto shared = std::mismatch(a.begin(), a.begin() + static_cast<std::ptrdiff_t>(std::min(a.size(), b.size())),
                                      b.begin());
    detail(recording, "mode_draft_shared_prefix_bytes", static_cast<std::uint64_t>(shared.first - a.begin()));
    return std::nullopt;
  }
  // Read before the candidate is moved into the Pending, since the braces below are evaluated from
  // left to right.
  const auto started = candidate->started;
  return TakenDraft{std::make_shared<Pending>(*this, recording, std::move(candidate), exact), started};
}

void Drafts::discard(const base::Uuid& recording) {
  // Declared before the guard and so destroyed after the unlock: waiting for the draft's thread
  // does not block the map.
  std::unique_ptr<Entry> dropped;
  std::lock_guard g(entries_mutex_);
  auto it = entries_.find(recording);
  if (it == entries_.end()) return;
  dropped = std::move(it->second);
  entries_.erase(it);
}

void Drafts::clear() {
  std::map<base::Uuid, std::unique_ptr<Entry>> dropped;
  std::lock_guard g(entries_mutex_);
  dropped.swap(entries_);
}

bool Drafts::worthwhile() const {
  std::lock_guard g(history_mutex_);
  // With fewer than four results drafts are allowed. After that at least half must be reusable: 2
  // of 4 passes (4 >= 4), 2 of 5 does not (4 < 5).
  if (history_.size() < 4) return true;
  return 2 * static_cast<std::size_t>(std::count(history_.begin(), history_.end(), true)) >= history_.size();
}

void Drafts::observe(bool reusable) {
  std::lock_guard g(history_mutex_);
  // The oldest result makes way once kHistory are held, so old misses stop counting.
  if (history_.size() == kHistory) history_.erase(history_.begin());
  history_.push_back(reusable);
}

std::size_t Drafts::size() const {
  std::lock_guard g(entries_mutex_);
  return entries_.size();
}

bool Drafts::has_entry(const base::Uuid& recording) const {
  std::lock_guard g(entries_mutex_);
  return entries_.contains(recording);
}

bool Drafts::caught_up(const base::Uuid& recording) const {
  std::lock_guard g(entries_mutex_);
  auto it = entries_.find(recording);
  return it != entries_.end() && it->second->released;
}

bool Drafts::draft_started(const base::Uuid& recording) const {
  std::lock_guard g(entries_mutex_);
  auto it = entries_.find(recording);
  return it != entries_.end() && it->second->draft_started;
}

bool Drafts::draft_finished(const base::Uuid& recording) const {
  std::shared_ptr<Channel> channel;
  {
    std::lock_guard g(entries_mutex_);
    auto it = entries_.find(recording);
    if (it == entries_.end() || !it->second->candidate) return false;
    // The shared pointer keeps the channel alive after the map is unlocked, so the two mutexes are
    // not held together. A failed or stopped draft also counts as finished.
    channel = it->second->candidate->channel;
  }
  std::lock_guard g(channel->mutex);
  return channel->outcome.has_value() || channel->closed;
}

}  // namespace cleanup::modes::speculative
