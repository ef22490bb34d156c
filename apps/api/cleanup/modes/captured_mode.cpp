/*
 * Instantiates the JSON codec that the header declares extern for CapturedMode.
 */
#include "apps/api/cleanup/modes/captured_mode.h"

BASE_JSON_INSTANTIATE_CODEC(cleanup::modes::captured::CapturedMode);
