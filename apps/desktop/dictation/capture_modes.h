#pragma once
// What the capture commands ask of the mode service: the catalogue, and binding a dictation's mode
// (with its context still to come, or none) to its recording before the first sample is written,
// then completing, discarding or handing on what was bound. Failures are the API error's message.
// Every call may block briefly on the mode store; any thread.

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "apps/api/cleanup/modes/records.h"
#include "apps/api/transcription/vocabulary.h"
#include "apps/desktop/dictation/context/reader.h"
#include "base/uuid.h"

namespace shell {

class CaptureModes {
 public:
  virtual ~CaptureModes() = default;
  virtual std::expected<cleanup::modes::ModeSettings, std::string> settings() = 0;
  // Binds the profile with its context to come (complete_context_capture delivers it).
  virtual std::expected<void, std::string> begin_context_capture(const base::Uuid& recording,
                                                                 const cleanup::modes::ModeProfile& profile) = 0;
  virtual std::expected<void, std::string> bind_recording(const base::Uuid& recording,
                                                          const cleanup::modes::ModeProfile& profile) = 0;
  // True when the snapshot was stored for the recording; nothing ends the wait for one.
  virtual std::expected<bool, std::string> complete_context_capture(const base::Uuid& recording,
                                                                    std::optional<context::ContextSnapshot> snapshot) = 0;
  virtual void discard_capture(const base::Uuid& recording) = 0;
  // Erases the recording's context from its jobs' mode attempts, then its bound mode and draft.
  virtual std::expected<void, std::string> discard_recording_context(const base::Uuid& recording,
                                                                     const std::vector<base::Uuid>& jobs) = 0;
  virtual void discard_draft(const base::Uuid& recording) = 0;
  virtual void release_draft(const base::Uuid& recording) = 0;
  // Offers a live preview's text as the recording's speculative draft; never fails towards the
  // caller (the service decides whether a draft is worth starting).
  virtual void prepare_draft(const base::Uuid& recording, std::string_view preview_text,
                             const transcription::Vocabulary& vocabulary) = 0;
};

}  // namespace shell
