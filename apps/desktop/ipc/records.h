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
// schema record it carries; emit() writes it compactly in declaration order. conforms() holds a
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
struct PrepareDelivery {
  base::Uuid job_id;
};
// Ids as text: a delivery names the refusal of an id that is no UUID itself.
struct DeliverTranscript {
  std::string session_id;
  std::string job_id;
  std::string text;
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

template <class T>
struct Event;  // name, window, record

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

// Sends the payload as its event to its window through anything with emit(window, name, json) (the
// application's window handle), and gives back what that emit answers.
template <class Windows, class T>
auto emit(const Windows& windows, const T& payload) {
  return windows.emit(Event<T>::window, Event<T>::name, base::json::to_text(payload));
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

// T matches the record its event carries, and the event sends that record to Event<T>'s window.
template <class T>
[[nodiscard]] std::expected<void, std::string> conforms_to_event(const schema::Schema& schema) {
  const auto* event = schema.event(Event<T>::name);
  if (!event) return std::unexpected(fmt::format("no event {}", Event<T>::name));
  if (event->window != Event<T>::window || event->payload.record != Event<T>::record)
    return std::unexpected(fmt::format("event {}: another window or record", Event<T>::name));
  const auto* record = schema.record(Event<T>::record);
  if (!record || record->open) return std::unexpected(fmt::format("record {} is not a closed record", Event<T>::record));
  const auto fields = detail::declared<T>();
  return detail::compare(Event<T>::record, fields, record->fields,
                         [](const schema::Slot& s) { return s.nullable || !s.required; });
}

}  // namespace shell::records
