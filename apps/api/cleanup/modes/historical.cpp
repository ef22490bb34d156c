#include "apps/api/cleanup/modes/historical.h"

#include "base/json/codec.h"

namespace cleanup::modes::historical {

base::json::Value historical_identity(const custom::CustomModels& models) {
  base::json::Value out = base::json::Value::object();
  out["custom_models"] = base::json::to_value(models.models());
  out["prompt_version"] = kPromptVersion;
  return out;
}

}  // namespace cleanup::modes::historical
