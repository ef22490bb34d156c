/*
 * Emits the two JSON codecs that the header declares extern.
 */
#include "apps/api/cleanup/modes/attempt.h"

BASE_JSON_INSTANTIATE_CODEC(cleanup::modes::ProcessRequest);
BASE_JSON_INSTANTIATE_CODEC(cleanup::modes::ProcessingAttempt);
