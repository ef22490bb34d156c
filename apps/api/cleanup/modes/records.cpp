#include "apps/api/cleanup/modes/records.h"

// The catalogue codecs are compiled here once; every reader and writer calls this copy.
BASE_JSON_INSTANTIATE_CODEC(cleanup::modes::ModeSettings);
BASE_JSON_INSTANTIATE_CODEC(cleanup::modes::ModeProfile);
