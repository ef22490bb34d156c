// The system-wide signs of a dictation: the tray's recording start and, when the system options ask
// for them, the start and stop cues; and the probe run's check that the floating panel appears
// without taking the focus. Any thread.
#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "apps/desktop/shell/application.h"

namespace shell::system {

// Keeps or clears the tray's recording start (which wakes the icon) and, when `effects` is true and
// the sounds option is on, plays the start or stop cue. The cues belong to the main thread, so they
// are posted there; the options are the shell state's copy, so the relay never waits on the disk.
void recording(Application& app, bool on, bool effects);

inline constexpr std::string_view kOverlayProbeFile = "macos-overlay-probe.json";
inline constexpr std::chrono::milliseconds kOverlayDelay{250};
inline constexpr std::chrono::milliseconds kOverlayGap{150};
inline constexpr std::chrono::milliseconds kOverlayRest{100};
inline constexpr std::chrono::seconds kOverlayAnswer{2};
inline constexpr int kOverlayRounds = 3;

// In probe mode: a thread among the application's loops that, after kOverlayDelay, runs the
// overlay probe's two steps (probe.h) on the main thread kOverlayRounds times, kOverlayGap between
// the steps and kOverlayRest after each round, each answer awaited at most kOverlayAnswer, and
// writes kOverlayProbeFile in the data root with `visible_without_key_or_app_activation`: the
// rounds' answers in order, as booleans. When an answer does not come in time nothing is written.
// A thread that cannot start is logged; the probe run goes on without this file. Main thread.
void probe_overlay(Application& app);

}  // namespace shell::system
