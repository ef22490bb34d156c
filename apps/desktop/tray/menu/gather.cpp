/*
 * Builds a fresh record of facts from the sources, reusing parts of the previous record where a
 * new read is not wanted. Preferences, system switches, snapshot and phase are read each time,
 * while devices, modes and the catalogue are read mainly when the menu opens. The snapshot is
 * taken once and feeds both the activity flags and the search for the last dictation. The caller
 * must pass the previous record back in, or the reuse is lost.
 */
#include "apps/desktop/tray/menu/gather.h"

#include <algorithm>

#include "apps/api/vocabulary/processing.h"
#include "base/unicode/unicode.h"

namespace shell::tray {
namespace {

std::optional<Last> last_of(Sources& sources, const transcription::Job& job) {
  auto texts = transcript(job);
  if (!texts) return std::nullopt;
  Last last;
  last.job_id = job.id.to_string();
  last.session_id = job.request.recording_id.to_string();
  last.raw = std::move(texts->first);
  // A polished text wins over the one processed with the vocabulary.
  last.pasted = sources.polished(job.id).value_or(std::move(texts->second));
  last.at_ms = job.created_at_ms;
  return last;
}

std::optional<Last> last_dictation(Sources& sources, const std::optional<base::json::Value>& snapshot,
                                   const std::optional<Last>& previous) {
  // A missing snapshot or one that is not an object becomes null, so that text() can answer null
  // for each key without further checks.
  const auto* snap = snapshot && snapshot->is_object() ? &*snapshot : nullptr;
  auto text = [&](const char* key) -> const std::string* {
    if (!snap || !snap->contains(key) || !(*snap)[key].is_string()) return nullptr;
    return &(*snap)[key].get_ref<const std::string&>();
  };
  const auto* state = text("state");
  const auto* job_id = text("job_id");
  if (state && *state == "success" && job_id && text("session_id")) {
    // The same job is already described, so it is not fetched or processed again.
    if (previous && previous->job_id == *job_id) return previous;
    auto id = base::Uuid::parse(*job_id);
    if (!id) return previous;
    auto job = sources.job(*id);
    if (!job) return previous;
    auto built = last_of(sources, *job);
    // A job without a usable transcript does not displace the dictation already known.
    return built ? built : previous;
  }
  if (previous) return previous;
  if (sources.scanned()) return std::nullopt;
  // A failed read returns before the mark is set, so a later gathering tries again; after a
  // successful read the stored jobs are not scanned again.
  auto jobs = sources.jobs();
  if (!jobs) return std::nullopt;
  sources.mark_scanned();
  std::stable_sort(jobs->begin(), jobs->end(),
                   [](const auto& a, const auto& b) { return a.created_at_ms < b.created_at_ms; });
  // Walks from newest to oldest until a job has a transcript. With creation times 5, 9 and 9, the
  // later listed 9 is tried first.
  for (auto it = jobs->rbegin(); it != jobs->rend(); ++it)
    if (auto built = last_of(sources, *it)) return built;
  return std::nullopt;
}

}  // namespace

std::vector<Device> devices(const Microphones& list) {
  std::vector<Device> out;
  out.push_back(Device{"System default", std::nullopt, !list.selected_id});
  bool found = false;
  for (const auto& d : list.devices) {
    const bool selected = list.selected_id && d.id == *list.selected_id;
    found = found || selected;
    out.push_back(Device{d.label, d.id, selected});
  }
  // A selected device that is missing from the list is still shown and marked; otherwise no entry
  // would be selected. An id "usb:1" becomes "usb:1 (unavailable)".
  if (list.selected_id && !found)
    out.push_back(Device{*list.selected_id + " (unavailable)", list.selected_id, true});
  return out;
}

std::optional<std::pair<std::string, std::string>> transcript(const transcription::Job& job) {
  const auto* done = std::get_if<transcription::job_status::Succeeded>(&job.status);
  if (!done) return std::nullopt;
  const std::string& text = done->result.transcript.raw_text;
  std::string raw(base::unicode::trim(text));
  if (raw.empty()) return std::nullopt;
  // The raw text stands in when processing fails or leaves nothing after trimming, so the second
  // text is never empty.
  std::string processed = raw;
  if (auto p = vocabulary::processing::process(text, job.request.options.vocabulary); p.has_value()) {
    std::string trimmed(base::unicode::trim(p->text()));
    if (!trimmed.empty()) processed = std::move(trimmed);
  }
  return std::pair{std::move(raw), std::move(processed)};
}

Facts gather(Sources& sources, const Facts& previous, bool opening) {
  Facts f;
  const auto prefs = sources.preferences();
  f.dictate_keys = prefs.dictate_keys;
  f.cancel_keys = prefs.cancel_keys;
  f.panel_on = prefs.panel_on;

  const auto system = sources.system();
  f.launch_at_login = system.launch_at_login;
  f.sounds = system.sounds;
  f.duck_audio = false;

  const auto snapshot = sources.snapshot();
  f.page_ready = snapshot.has_value();
  std::string page_state = "idle";
  // A state that is missing or not a string leaves "idle", so it sets none of the activity flags.
  if (snapshot && snapshot->is_object() && snapshot->contains("state") && (*snapshot)["state"].is_string())
    page_state = (*snapshot)["state"].get<std::string>();

  f.busy = sources.pending_start() || page_state == "capturing" || page_state == "requesting";
  f.recording = sources.capture_active().value_or(false);

  // While recording, the device list is not read even on opening. Otherwise it is read on opening,
  // or when neither a list nor an error is known yet.
  if (f.recording || (!opening && (!previous.devices.empty() || previous.microphone_error))) {
    f.devices = previous.devices;
    f.microphone_error = previous.microphone_error;
  } else if (auto list = sources.microphones(); !list) {
    f.microphone_error = std::string(kMicrophonesUnavailable);
  } else if (!*list) {
    f.microphone_error = list->error();
  } else {
    f.devices = devices(**list);
  }

  // Empty engines count as not yet read. If the catalogue cannot be had, they stay empty and the
  // next gathering tries again, while modes fall back to the previous ones.
  if (opening || previous.engines.empty()) {
    f.modes = sources.modes().value_or(previous.modes);
    if (auto cat = sources.catalogue()) {
      f.languages = std::move(cat->first.languages);
      f.model_note = std::move(cat->first.model_note);
      f.engines = std::move(cat->first.engines);
      f.keys = std::move(cat->first.keys);
      f.rtl = cat->second;
    }
  } else {
    f.modes = previous.modes;
    f.languages = previous.languages;
    f.model_note = previous.model_note;
    f.engines = previous.engines;
    f.keys = previous.keys;
    f.rtl = previous.rtl;
  }

  const auto phase = sources.phase();
  f.phase = phase.phase;
  f.audio_saved = phase.audio_saved;
  f.recording_since_ms = sources.recording_since();
  // Wider than busy: "transcribing" makes the record active but not busy, as capture is over and
  // work remains.
  f.active = f.busy || page_state == "transcribing" || page_state == "saving" || page_state == "queued";
  f.last = last_dictation(sources, snapshot, previous.last);
  return f;
}

}  // namespace shell::tray
