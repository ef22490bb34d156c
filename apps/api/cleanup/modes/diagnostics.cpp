/*
 * Defines emptiness as equality with a default-built record and instantiates the record's JSON
 * codec.
 */
#include "apps/api/cleanup/modes/diagnostics.h"

namespace cleanup::modes::diagnostics {

bool Diagnostics::is_empty() const { return *this == Diagnostics{}; }

}  // namespace cleanup::modes::diagnostics

BASE_JSON_INSTANTIATE_CODEC(cleanup::modes::diagnostics::Diagnostics);
