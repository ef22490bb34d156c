// Following one chord through key events: which physical keys are believed held, and whether the
// chord is latched (down). The match is exact: a press edge needs the held keys, folded to their
// generic codes, to be exactly the chord's keys, and a key that was not already held to go down, so
// key repeats never press twice; a latched chord stays down while any of its keys is held. Pure;
// the caller serialises.
#pragma once

#include <optional>
#include <set>

#include "apps/desktop/shortcuts/chord.h"

namespace shortcuts {

struct ChordState {
  std::optional<Chord> latched;
  std::set<Code> pressed;
};

// Applies one key event (its physical code, whether it is now down, and the side-specific
// modifier keys held after it) to the chord's state: a press edge (true), a release edge (false),
// or nothing.
std::optional<bool> step(ChordState& state, const Chord& chord, Code code, bool down, const std::set<Code>& held);

}  // namespace shortcuts
