// Typed reading of a command's decoded arguments and typed event payloads, both tied to the schema.
//
// A command body reads its arguments as one plain struct whose base::json Record is named after the
// command and declares the command's argument keys in the schema's order:
//
//   const auto args = TRY(records::read<records::CaptureStart>(json));
//
// The dispatcher has already decoded the call by the schema (arguments.h), so the reader only
// converts; should it ever fail, the failure is a value naming the command and the key, never an
// exception. An optional argument is a std::optional member: absent and null both read as none.
//
// An event payload is a struct with an Event<T> entry giving the event's name, its window and the
// schema record it carries; emit() writes it compactly in declaration order, or by the entry's own
// text() where the payload is null or a message relayed as it came. conforms() holds a
// struct to the schema (keys in order, types, optionality), so a schema change that the structs do
// not follow fails a test rather than a call. Pure; any thread.
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "apps/api/transcription/job.h"
#include "apps/desktop/capture/service.h"
#include "apps/desktop/ipc/schema.h"
#include "base/json/codec.h"
#include "base/uuid.h"

namespace shell::records {

// ---- command arguments ----

struct CaptureStart {
  base::Uuid id;
  std::string language;
};
struct CaptureStop {
  std::optional<bool> transcribe;
};
// capture_get, capture_delete and capture_import.
struct CaptureId {
  base::Uuid id;
};
// The reviewed deletion of recordings: storage_preview counts what a cut-off selects, and
// storage_clear deletes what the preview it names selected.
struct StoragePreview {
  std::optional<std::uint64_t> before_ms;
  bool history = false;
};
struct StorageClear {
  base::Uuid preview_id;
};
struct ImportModel {
  std::string model;
};
struct PrepareDelivery {
  base::Uuid job_id;
};
// Ids as text: a delivery names the refusal of an id that is no UUID itself.
struct DeliverTranscript {
  std::string session_id;
  std::string job_id;
  std::string text;
};
// capture_preview_start and capture_preview. The options are the API's own record, read by its rules
// with read_nested() so that a refusal names the key `options`.
struct CapturePreview {
  base::Uuid id;
  base::json::Value options;
};
// credential_prompt and credential_remove.
struct CredentialProvider {
  std::string provider;
};
struct ShortcutCapture {
  bool active = false;
};
struct ProbeResult {
  std::map<std::string, bool, std::less<>> result;
};
// The session message is checked by the session protocol's own rules in the body.
struct SessionEvent {
  base::json::Value message;
};
struct SessionWaiting {
  std::uint32_t count = 0;
};
struct SessionRefused {
  std::string session_id;
  std::optional<std::string> code;
};
// The settings are the mode store's own record, read with read_nested().
struct ModesSave {
  base::json::Value settings;
};

// ---- event payloads ----

struct PreviewText {
  std::string id;
  std::string text;
};
struct HotkeyEdge {
  std::string chord;
  bool pressed = false;
};
struct FnCapture {
  bool alt = false;
  bool ctrl = false;
  bool meta = false;
  bool pressed = false;
  bool shift = false;
};
struct WaitingCount {
  std::uint32_t count = 0;
};
// The capture status as the capture commands answer it (capture::to_json writes the same bytes).
struct CaptureStatus {
  bool active = false;
  std::optional<std::string> id;
  std::uint64_t elapsed = 0;
  std::uint64_t saved_bytes = 0;
  std::optional<std::string> error;
  double rms = 0;
  double peak = 0;
  std::uint64_t level_sequence = 0;
  bool drain_confirmed = false;
  bool listening = false;

  static CaptureStatus of(const ::capture::Status& status);
};
// A job as the job store holds it.
struct JobStatus {
  ::transcription::Job job;
};
// The application is quitting; the event carries null.
struct Quit {};
// A session command for the main page's owner. Keys in byte order, as the protocol's messages are
// written by the native side.
struct SessionCommand {
  std::string action;
  std::string command_id;
  std::string epoch;
  std::string kind = "command";
  std::string session_id;
  std::uint64_t version = 1;
};
// A session message of the main page, relayed to the panel as the page sent it (after the checks
// of session_event).
struct SessionRelay {
  base::json::Value message;
};
// Keys in byte order; `ms` is how long the notice lasts (0: until replaced).
struct PanelNotice {
  std::optional<std::string> detail;
  std::uint64_t ms = 0;
  std::optional<std::string> session_id;
  std::optional<std::string> text;
  std::optional<std::string> tone;
};

template <class T>
struct Event;  // name, window, record; text(payload) where the payload is not its record's fields

template <>
struct Event<PreviewText> {
  static constexpr std::string_view name = "quillo-preview", window = "main", record = "preview_text";
};
template <>
struct Event<HotkeyEdge> {
  static constexpr std::string_view name = "quillo-hotkey", window = "main", record = "hotkey_edge";
};
template <>
struct Event<FnCapture> {
  static constexpr std::string_view name = "quillo-fn-capture", window = "main", record = "fn_capture";
};
template <>
struct Event<WaitingCount> {
  static constexpr std::string_view name = "quillo-waiting", window = "overlay", record = "waiting_count";
};
template <>
struct Event<CaptureStatus> {
  static constexpr std::string_view name = "quillo-capture-status", window = "main", record = "capture_status";
};
template <>
struct Event<JobStatus> {
  static constexpr std::string_view name = "quillo-job-status", window = "main", record = "job";
  static std::string text(const JobStatus& payload) { return base::json::to_text(payload.job); }
};
template <>
struct Event<Quit> {
  static constexpr std::string_view name = "quillo-quit", window = "main", record = "";
  static std::string text(const Quit&) { return "null"; }
};
template <>
struct Event<SessionCommand> {
  static constexpr std::string_view name = "quillo-command", window = "main", record = "session_command";
};
template <>
struct Event<SessionRelay> {
  static constexpr std::string_view name = "quillo-session", window = "overlay", record = "session_message";
  static std::string text(const SessionRelay& payload) { return payload.message.dump(); }
};
template <>
struct Event<PanelNotice> {
  static constexpr std::string_view name = "quillo-notice", window = "overlay", record = "panel_notice";
};

}  // namespace shell::records

namespace base::json {
template <>
struct Record<shell::records::CaptureStart> {
  using T = shell::records::CaptureStart;
  static constexpr std::string_view name = "capture_start";
  static constexpr auto fields = std::make_tuple(field("id", &T::id), field("language", &T::language));
};
template <>
struct Record<shell::records::CaptureStop> {
  using T = shell::records::CaptureStop;
  static constexpr std::string_view name = "capture_stop";
  static constexpr auto fields = std::make_tuple(field("transcribe", &T::transcribe));
};
template <>
struct Record<shell::records::CaptureId> {
  using T = shell::records::CaptureId;
  static constexpr std::string_view name = "capture_get";
  static constexpr auto fields = std::make_tuple(field("id", &T::id));
};
template <>
struct Record<shell::records::StoragePreview> {
  using T = shell::records::StoragePreview;
  static constexpr std::string_view name = "storage_preview";
  static constexpr auto fields = std::make_tuple(field("beforeMs", &T::before_ms), field("history", &T::history));
};
template <>
struct Record<shell::records::StorageClear> {
  using T = shell::records::StorageClear;
  static constexpr std::string_view name = "storage_clear";
  static constexpr auto fields = std::make_tuple(field("previewId", &T::preview_id));
};
template <>
struct Record<shell::records::ImportModel> {
  using T = shell::records::ImportModel;
  static constexpr std::string_view name = "import_model";
  static constexpr auto fields = std::make_tuple(field("model", &T::model));
};
template <>
struct Record<shell::records::PrepareDelivery> {
  using T = shell::records::PrepareDelivery;
  static constexpr std::string_view name = "prepare_delivery";
  static constexpr auto fields = std::make_tuple(field("jobId", &T::job_id));
};
template <>
struct Record<shell::records::DeliverTranscript> {
  using T = shell::records::DeliverTranscript;
  static constexpr std::string_view name = "deliver_transcript";
  static constexpr auto fields =
      std::make_tuple(field("sessionId", &T::session_id), field("jobId", &T::job_id), field("text", &T::text));
};
template <>
struct Record<shell::records::CapturePreview> {
  using T = shell::records::CapturePreview;
  static constexpr std::string_view name = "capture_preview";
  static constexpr auto fields = std::make_tuple(field("id", &T::id), field("options", &T::options));
};
template <>
struct Record<shell::records::CredentialProvider> {
  using T = shell::records::CredentialProvider;
  static constexpr std::string_view name = "credential_prompt";
  static constexpr auto fields = std::make_tuple(field("provider", &T::provider));
};
template <>
struct Record<shell::records::ShortcutCapture> {
  using T = shell::records::ShortcutCapture;
  static constexpr std::string_view name = "shortcut_capture";
  static constexpr auto fields = std::make_tuple(field("active", &T::active));
};
template <>
struct Record<shell::records::ProbeResult> {
  using T = shell::records::ProbeResult;
  static constexpr std::string_view name = "probe_result";
  static constexpr auto fields = std::make_tuple(field("result", &T::result));
};
template <>
struct Record<shell::records::SessionEvent> {
  using T = shell::records::SessionEvent;
  static constexpr std::string_view name = "session_event";
  static constexpr auto fields = std::make_tuple(field("message", &T::message));
};
template <>
struct Record<shell::records::SessionWaiting> {
  using T = shell::records::SessionWaiting;
  static constexpr std::string_view name = "session_waiting";
  static constexpr auto fields = std::make_tuple(field("count", &T::count));
};
template <>
struct Record<shell::records::SessionRefused> {
  using T = shell::records::SessionRefused;
  static constexpr std::string_view name = "session_refused";
  static constexpr auto fields = std::make_tuple(field("sessionId", &T::session_id), field("code", &T::code));
};
template <>
struct Record<shell::records::ModesSave> {
  using T = shell::records::ModesSave;
  static constexpr std::string_view name = "modes_save";
  static constexpr auto fields = std::make_tuple(field("settings", &T::settings));
};
template <>
struct Record<shell::records::PreviewText> {
  using T = shell::records::PreviewText;
  static constexpr std::string_view name = "preview_text";
  static constexpr auto fields = std::make_tuple(field("id", &T::id), field("text", &T::text));
};
template <>
struct Record<shell::records::HotkeyEdge> {
  using T = shell::records::HotkeyEdge;
  static constexpr std::string_view name = "hotkey_edge";
  static constexpr auto fields = std::make_tuple(field("chord", &T::chord), field("pressed", &T::pressed));
};
template <>
struct Record<shell::records::FnCapture> {
  using T = shell::records::FnCapture;
  static constexpr std::string_view name = "fn_capture";
  static constexpr auto fields = std::make_tuple(field("alt", &T::alt), field("ctrl", &T::ctrl),
                                                 field("meta", &T::meta), field("pressed", &T::pressed),
                                                 field("shift", &T::shift));
};
template <>
struct Record<shell::records::WaitingCount> {
  using T = shell::records::WaitingCount;
  static constexpr std::string_view name = "waiting_count";
  static constexpr auto fields = std::make_tuple(field("count", &T::count));
};
template <>
struct Record<shell::records::CaptureStatus> {
  using T = shell::records::CaptureStatus;
  static constexpr std::string_view name = "capture_status";
  static constexpr auto fields = std::make_tuple(
      field("active", &T::active), field("id", &T::id, kNullWhenAbsent), field("elapsed", &T::elapsed),
      field("saved_bytes", &T::saved_bytes), field("error", &T::error, kNullWhenAbsent), field("rms", &T::rms),
      field("peak", &T::peak), field("level_sequence", &T::level_sequence),
      field("drain_confirmed", &T::drain_confirmed), field("listening", &T::listening));
};
template <>
struct Record<shell::records::SessionCommand> {
  using T = shell::records::SessionCommand;
  static constexpr std::string_view name = "session_command";
  static constexpr auto fields =
      std::make_tuple(field("action", &T::action), field("command_id", &T::command_id), field("epoch", &T::epoch),
                      field("kind", &T::kind), field("session_id", &T::session_id), field("version", &T::version));
};
template <>
struct Record<shell::records::PanelNotice> {
  using T = shell::records::PanelNotice;
  static constexpr std::string_view name = "panel_notice";
  static constexpr auto fields =
      std::make_tuple(field("detail", &T::detail, kNullWhenAbsent), field("ms", &T::ms),
                      field("session_id", &T::session_id, kNullWhenAbsent),
                      field("text", &T::text, kNullWhenAbsent), field("tone", &T::tone, kNullWhenAbsent));
};
}  // namespace base::json

namespace shell::records {

// `command`'s arguments as T. `args` is the dispatcher's decoded object (or one a test built).
template <class T>
[[nodiscard]] std::expected<T, std::string> read(std::string_view command, const base::json::Value& args) {
  auto read = base::json::from_value<T>(args);
  if (!read) {
    return std::unexpected(
        fmt::format("invalid args `{}` for command `{}`: {}", read.error().path, command, read.error().message));
  }
  return std::move(*read);
}
// Arguments whose record is named after their one command.
template <class T>
[[nodiscard]] std::expected<T, std::string> read(const base::json::Value& args) {
  return read<T>(base::json::Record<T>::name, args);
}

// An argument the schema passes on opaque (a record read by its owner's strict rules) as T, refused
// in the dispatcher's form naming the argument's key.
template <class T>
[[nodiscard]] std::expected<T, std::string> read_nested(std::string_view command, std::string_view key,
                                                        const base::json::Value& value) {
  auto read = base::json::from_value<T>(value);
  if (!read) return std::unexpected(fmt::format("invalid args `{}` for command `{}`: {}", key, command, read.error().message));
  return std::move(*read);
}

// The payload's text on the wire.
template <class T>
std::string payload_text(const T& payload) {
  if constexpr (requires { Event<T>::text(payload); }) {
    return Event<T>::text(payload);
  } else {
    return base::json::to_text(payload);
  }
}

// Sends the payload as its event to its window through anything with emit(window, name, json) (the
// application's window handle), and gives back what that emit answers.
template <class Windows, class T>
auto emit(const Windows& windows, const T& payload) {
  return windows.emit(Event<T>::window, Event<T>::name, payload_text(payload));
}

// ---- conformance to the schema ----

namespace detail {

template <class M>
struct Slot {
  static constexpr bool optional = false;
  static constexpr std::string_view types[] = {"?"};
};
template <class M>
struct Slot<std::optional<M>> : Slot<M> {
  static constexpr bool optional = true;
};
template <>
struct Slot<base::Uuid> : Slot<void> {
  static constexpr std::string_view types[] = {"uuid"};
};
template <>
struct Slot<std::string> : Slot<void> {
  static constexpr std::string_view types[] = {"string", "uuid"};
};
template <>
struct Slot<bool> : Slot<void> {
  static constexpr std::string_view types[] = {"boolean"};
};
template <>
struct Slot<double> : Slot<void> {
  static constexpr std::string_view types[] = {"number"};
};
template <>
struct Slot<std::uint64_t> : Slot<void> {
  static constexpr std::string_view types[] = {"integer"};
};
template <>
struct Slot<std::uint32_t> : Slot<void> {
  static constexpr std::string_view types[] = {"count"};
};
template <>
struct Slot<std::map<std::string, bool, std::less<>>> : Slot<void> {
  static constexpr std::string_view types[] = {"bool_map"};
};
template <>
struct Slot<base::json::Value> : Slot<void> {
  static constexpr std::string_view types[] = {"any", "record", "list"};
};

struct Declared {
  std::string_view key;
  std::span<const std::string_view> types;
  bool optional;
};

template <class T>
std::vector<Declared> declared() {
  return std::apply(
      [](const auto&... f) {
        return std::vector<Declared>{Declared{
            f.name, Slot<std::remove_cvref_t<decltype(std::declval<T&>().*(f.member))>>::types,
            Slot<std::remove_cvref_t<decltype(std::declval<T&>().*(f.member))>>::optional}...};
      },
      base::json::Record<T>::fields);
}

// The first difference between a struct's fields and the schema's slots, or none. `optional`
// tells whether a slot may be absent or null.
std::expected<void, std::string> compare(std::string_view what, std::span<const Declared> fields,
                                         std::span<const schema::Slot> slots, bool (*optional)(const schema::Slot&));

}  // namespace detail

// T matches the arguments of `command` (default: its record's name) in the schema.
template <class T>
[[nodiscard]] std::expected<void, std::string> conforms_to_command(const schema::Schema& schema,
                                                                   std::string_view command = base::json::Record<T>::name) {
  const auto* doc = schema.command(command);
  if (!doc) return std::unexpected(fmt::format("no command {}", command));
  const auto fields = detail::declared<T>();
  return detail::compare(command, fields, doc->args, [](const schema::Slot& s) { return !s.required; });
}

// T matches the record its event carries, and the event sends that record to Event<T>'s window. A
// payload written by its own text() is held to the event's window and record only (its wire form is
// a test of its own); one without a record is an event that carries null.
template <class T>
[[nodiscard]] std::expected<void, std::string> conforms_to_event(const schema::Schema& schema) {
  const auto* event = schema.event(Event<T>::name);
  if (!event) return std::unexpected(fmt::format("no event {}", Event<T>::name));
  if (Event<T>::record.empty()) {
    if (event->window != Event<T>::window || event->payload.type != "null")
      return std::unexpected(fmt::format("event {}: another window or a payload", Event<T>::name));
    return {};
  }
  if (event->window != Event<T>::window || event->payload.record != Event<T>::record)
    return std::unexpected(fmt::format("event {}: another window or record", Event<T>::name));
  const auto* record = schema.record(Event<T>::record);
  if constexpr (requires(const T& payload) { Event<T>::text(payload); }) {
    if (!record) return std::unexpected(fmt::format("no record {}", Event<T>::record));
    return {};
  } else {
    if (!record || record->open)
      return std::unexpected(fmt::format("record {} is not a closed record", Event<T>::record));
    const auto fields = detail::declared<T>();
    return detail::compare(Event<T>::record, fields, record->fields,
                           [](const schema::Slot& s) { return s.nullable || !s.required; });
  }
}

}  // namespace shell::records

// ---- the floating panel and the main window's own commands ----

namespace shell::records {

struct OverlayAction {
  std::string action;
  std::optional<std::string> epoch;
  std::optional<std::uint64_t> revision;
  std::optional<std::uint64_t> nonce;
  std::optional<base::json::Value> shown;  // the paint report, read by its own rules
};
struct WindowCommand {
  std::string command;
};
// The theme is checked by the panel's own rules (object or array form).
struct PreferencesTheme {
  base::json::Value theme;
};

// Payloads written as their owners built them (texts of JSON).
struct PanelSync {
  std::string json;  // nonce, presentation, snapshot, preferences, theme, waiting
};
struct PanelTheme {
  std::string json;
};
struct ModelState {
  std::string json;  // weights and worker
};
// The settings, at the section named when one is.
struct OpenSettings {
  std::optional<std::string> section = std::nullopt;
};
// The dictation modes changed elsewhere: the main window reads them again.
struct ModesChanged {};
// The tray menu to draw, as the tray built it (keys in order).
struct TrayMenu {
  std::string json;
};
// A recording for the main window to show on Home.
struct OpenSession {
  std::string session_id;
};
struct PanelPreferences {
  std::string json;  // the preferences record as stored
};
// The panel page's paint report of a dictation's first states.
struct PanelShown {
  std::string session_id;
  std::string state;
  double received_ms = 0;
  double painted_ms = 0;
  std::string via;
};

template <>
struct Event<PanelPreferences> {
  static constexpr std::string_view name = "quillo-preferences", window = "overlay", record = "preferences";
  static std::string text(const PanelPreferences& payload) { return payload.json; }
};
template <>
struct Event<PanelSync> {
  static constexpr std::string_view name = "quillo-panel-sync", window = "overlay", record = "";
  static std::string text(const PanelSync& payload) { return payload.json; }
};
template <>
struct Event<PanelTheme> {
  static constexpr std::string_view name = "quillo-theme", window = "overlay", record = "";
  static std::string text(const PanelTheme& payload) { return payload.json; }
};
template <>
struct Event<ModelState> {
  static constexpr std::string_view name = "quillo-model", window = "overlay", record = "";
  static std::string text(const ModelState& payload) { return payload.json; }
};
template <>
struct Event<TrayMenu> {
  static constexpr std::string_view name = "quillo-tray-menu", window = "tray-menu", record = "tray_menu";
  static std::string text(const TrayMenu& payload) { return payload.json; }
};
template <>
struct Event<OpenSession> {
  static constexpr std::string_view name = "quillo-open-session", window = "main", record = "";
  static std::string text(const OpenSession& payload) { return base::json::Value(payload.session_id).dump(); }
};
template <>
struct Event<ModesChanged> {
  static constexpr std::string_view name = "quillo-modes-changed", window = "main", record = "";
  static std::string text(const ModesChanged&) { return "null"; }
};
template <>
struct Event<OpenSettings> {
  static constexpr std::string_view name = "quillo-open-settings", window = "main", record = "";
  static std::string text(const OpenSettings& payload) {
    return payload.section ? base::json::Value(*payload.section).dump() : "null";
  }
};

}  // namespace shell::records

namespace base::json {
template <>
struct Record<shell::records::OverlayAction> {
  using T = shell::records::OverlayAction;
  static constexpr std::string_view name = "overlay_action";
  static constexpr auto fields = std::make_tuple(field("action", &T::action), field("epoch", &T::epoch),
                                                 field("revision", &T::revision), field("nonce", &T::nonce),
                                                 field("shown", &T::shown));
};
template <>
struct Record<shell::records::PanelShown> {
  using T = shell::records::PanelShown;
  static constexpr std::string_view name = "panel_shown";
  static constexpr auto fields =
      std::make_tuple(field("session_id", &T::session_id), field("state", &T::state),
                      field("received_ms", &T::received_ms), field("painted_ms", &T::painted_ms), field("via", &T::via));
};
template <>
struct Record<shell::records::WindowCommand> {
  using T = shell::records::WindowCommand;
  static constexpr std::string_view name = "window_command";
  static constexpr auto fields = std::make_tuple(field("command", &T::command));
};
template <>
struct Record<shell::records::PreferencesTheme> {
  using T = shell::records::PreferencesTheme;
  static constexpr std::string_view name = "preferences_theme";
  static constexpr auto fields = std::make_tuple(field("theme", &T::theme));
};
}  // namespace base::json

// ---- account sync and the transcript history ----

namespace shell::records {

// "quillo-sync": which of the main page's sync views to reload ("status", "applied", "history").
struct SyncNotice {
  std::string kind;
};
struct TranscriptDelete {
  base::Uuid id;
};
struct TranscriptEdit {
  base::Uuid parent;
  std::string text;
};

}  // namespace shell::records

namespace base::json {
template <>
struct Record<shell::records::SyncNotice> {
  using T = shell::records::SyncNotice;
  static constexpr std::string_view name = "sync_notice";
  static constexpr auto fields = std::make_tuple(field("kind", &T::kind));
};
template <>
struct Record<shell::records::TranscriptDelete> {
  using T = shell::records::TranscriptDelete;
  static constexpr std::string_view name = "transcript_delete";
  static constexpr auto fields = std::make_tuple(field("id", &T::id));
};
template <>
struct Record<shell::records::TranscriptEdit> {
  using T = shell::records::TranscriptEdit;
  static constexpr std::string_view name = "transcript_edit";
  static constexpr auto fields = std::make_tuple(field("parent", &T::parent), field("text", &T::text));
};
}  // namespace base::json

namespace shell::records {
template <>
struct Event<SyncNotice> {
  static constexpr std::string_view name = "quillo-sync", window = "main", record = "sync_notice";
  // The record is open (its kinds grow with the sync commands); the payload is its one member.
  static std::string text(const SyncNotice& payload) { return base::json::to_text(payload); }
};
}  // namespace shell::records

// ---- the account's events to the main page ----
namespace shell::records {

// One account event, already in its JSON form (account::event_json).
struct AccountEvent {
  std::string json;
};

template <>
struct Event<AccountEvent> {
  static constexpr std::string_view name = "quillo-account", window = "main", record = "account_event";
  static std::string text(const AccountEvent& payload) { return payload.json; }
};

// One sensitive operation's progress report, already in its JSON form (account::cleanup::Task).
struct AccountTask {
  std::string json;
};

template <>
struct Event<AccountTask> {
  static constexpr std::string_view name = "quillo-account-task", window = "main", record = "account_task";
  static std::string text(const AccountTask& payload) { return payload.json; }
};

}  // namespace shell::records
