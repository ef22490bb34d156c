#pragma once
// The user's microphone choice (microphone.json in the recording store's
// root), the device list for the settings page, and resolving the choice to
// the device a recording opens. A device's name is its identity throughout.
//
// Saving, selecting and resolving run on the capture worker thread; listing
// may also run elsewhere at the same time (a save replaces the file by a
// rename, so a reader sees the old or the new choice). All calls block on
// disk I/O or on the audio host.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/microphone.h"

namespace microphones {

struct Selection {
  std::optional<std::string> device_id;  // nothing: the system default
  bool prefer_built_in = false;

  friend bool operator==(const Selection&, const Selection&) = default;
};

struct Microphone {
  std::string id;
  std::string label;

  friend bool operator==(const Microphone&, const Microphone&) = default;
};

struct MicrophoneList {
  std::vector<Microphone> devices;
  std::optional<std::string> selected_id;
  bool prefer_built_in = false;
};

std::string to_json(const Selection& selection);
std::string to_json(const MicrophoneList& list);  // null written out

std::expected<MicrophoneList, std::string> list(platform::Microphone& mic, const std::filesystem::path& root);
std::expected<Selection, std::string> selection(const std::filesystem::path& root);
// Stores the selection and answers the fresh list.
std::expected<MicrophoneList, std::string> save(platform::Microphone& mic, const std::filesystem::path& root,
                                                const Selection& selection);
// Chooses a device by name (nothing: the system default), keeping the
// prefer-built-in switch; a damaged file is replaced.
std::expected<MicrophoneList, std::string> select(platform::Microphone& mic, const std::filesystem::path& root,
                                                  const std::optional<std::string>& name);
std::expected<platform::InputDevice, std::string> resolve(platform::Microphone& mic,
                                                          const std::optional<std::string>& name);

struct Input {
  platform::InputDevice device;
  bool built_in_for_bluetooth = false;  // the built-in microphone replaced a Bluetooth default
};
// The device a recording opens.
std::expected<Input, std::string> input(platform::Microphone& mic, const std::filesystem::path& root);

// The name of the first built-in input device, if any.
std::optional<std::string> built_in_input(platform::Microphone& mic);

}  // namespace microphones
