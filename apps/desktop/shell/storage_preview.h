// A storage deletion as the user reviewed it: which recordings it selects and what it counted. The
// shell state keeps the last one made; the clearing acts only on the one whose id it is given.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "base/uuid.h"

namespace shell::storage_controls {

struct Preview {
  base::Uuid id;                         // fresh for every preview
  std::uint64_t recordings = 0;          // distinct recordings selected
  std::uint64_t jobs = 0;                // jobs of those recordings
  bool history = false;                  // transcripts before the cut-off go too
  std::optional<std::uint64_t> before_ms;  // only recordings created before it; none means all
  std::vector<base::Uuid> recording_ids;   // ascending; what the clearing removes
};

}  // namespace shell::storage_controls
