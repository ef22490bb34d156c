// The two downloadable local text models. A model id is one of these two, compared byte for byte;
// nothing else is a local text model. Plain data; any thread.
#pragma once

#include <string_view>
#include <vector>

#include "apps/api/local_stt/catalog/model.h"

namespace cleanup::local_text {

// Both rows, in the order the settings page lists them.
const std::vector<local_stt::catalog::ModelSpec>& catalog();
// The row with exactly this id, or null.
const local_stt::catalog::ModelSpec* find_model(std::string_view id);

}  // namespace cleanup::local_text
