/*
 * Judges each event by folding the believed-held keys to generic codes, then testing them against
 * the chord for a press, or the latched copy for a release. Keys other than the modifiers stay in
 * state.pressed until their own up event arrives.
 */
#include "apps/desktop/shortcuts/chord_state.h"

#include <algorithm>

#include "apps/desktop/shortcuts/key_codes.h"

namespace shortcuts {

std::optional<bool> step(ChordState& state, const Chord& chord, Code code, bool down, const std::set<Code>& held) {
  const bool uses_fn = std::find(chord.begin(), chord.end(), kFn) != chord.end();
  if (code == kFn && !uses_fn) return std::nullopt;
  // Must be read before the refill: held already contains a modifier that is just going down,
  // which would then look like a repeat.
  bool newly = !state.pressed.contains(code);
  // Modifiers come from what is held now, not from earlier events: a modifier released while the
  // hook was not looking does not stay held.
  std::erase_if(state.pressed, [](Code c) { return side_modifier(c) || c == kShift || c == kControl || c == kOption; });
  state.pressed.insert(held.begin(), held.end());
  if (down) {
    state.pressed.insert(code);
  } else {
    state.pressed.erase(code);
    // Letting go of an extra key can leave exactly the chord held, and that must not press.
    newly = false;
  }
  std::set<Code> generic_codes;
  for (Code c : state.pressed) generic_codes.insert(generic(c));

  if (!state.latched) {
    if (newly && !chord.empty() && generic_codes.size() == chord.size() &&
        std::all_of(chord.begin(), chord.end(), [&](Code c) { return generic_codes.contains(c); })) {
      state.latched = chord;
      return true;
    }
    return std::nullopt;
  }
  const auto& latched = *state.latched;
  if (!latched.empty() && !generic_codes.empty() &&
      std::any_of(latched.begin(), latched.end(), [&](Code c) { return generic_codes.contains(c); }))
    return std::nullopt;
  state.latched.reset();
  return false;
}

}  // namespace shortcuts
