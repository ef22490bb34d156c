// The codecs of the service's large records, compiled here once (see BASE_JSON_EXTERN_CODEC): the
// job store, the recording store and the routes all read and write them.
#include "apps/api/transcription/job.h"
#include "apps/api/transcription/recording.h"
#include "apps/api/transcription/request.h"

BASE_JSON_INSTANTIATE_CODEC(transcription::Job);
BASE_JSON_INSTANTIATE_CODEC(transcription::Transcript);
BASE_JSON_INSTANTIATE_CODEC(transcription::TranscriptionRequest);
BASE_JSON_INSTANTIATE_CODEC(transcription::TranscriptionOptions);
BASE_JSON_INSTANTIATE_CODEC(transcription::Recording);
BASE_JSON_INSTANTIATE_CODEC(transcription::RecordingMetadata);
