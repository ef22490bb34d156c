/*
 * Judges every profile against one reading of the model list, so the answers of a single call
 * agree with each other.
 */
#include "apps/api/cleanup/modes/usable.h"

#include <algorithm>

namespace cleanup::modes {

std::vector<bool> usable(const std::vector<ModeProfile>& profiles, const provider::Catalog& models) {
  const auto choices = models.discovery();
  std::vector<bool> out;
  out.reserve(profiles.size());
  for (const auto& profile : profiles) {
    if (profile.kind == ModeKind::regular) {
      out.push_back(true);
      continue;
    }
    // A profile without a text model stops at the first operand, before the dereference below; a
    // listed but unconfigured model counts as unusable.
    out.push_back(profile.text_model &&
                  std::any_of(choices.begin(), choices.end(), [&](const provider::Choice& choice) {
                    return choice.configured && choice.selection == *profile.text_model;
                  }));
  }
  return out;
}

}  // namespace cleanup::modes
