// A text-model catalogue for tests: a fixed list, and a set of selections that are refused.
#pragma once

#include <algorithm>
#include <utility>
#include <vector>

#include "apps/api/cleanup/interfaces/provider.h"

namespace cleanup::provider {

class CatalogFake final : public Catalog {
 public:
  std::vector<Choice> choices;
  std::vector<transcription::ModelSelection> refused;

  std::vector<Choice> discovery() const override { return choices; }
  transcription::Result<void> assignable(const transcription::ModelSelection& selection) const override {
    if (std::find(refused.begin(), refused.end(), selection) != refused.end())
      return std::unexpected(unsupported_model());
    return {};
  }
};

}  // namespace cleanup::provider
