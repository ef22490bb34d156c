// What the recording routes take from the process-wide pipeline, resolved anew on every request:
// the pipeline opens lazily and its opening may fail, which is then the request's answer.
#pragma once

#include <functional>
#include <memory>

#include "apps/api/recordings/store.h"

namespace recordings {

namespace disk {
class FileRecordingStore;
}

struct Services {
  std::shared_ptr<disk::FileRecordingStore> store;
  // The job store's check before a deletion.
  std::shared_ptr<RecordingJobs> jobs;
};

using Fetch = std::function<Result<Services>()>;

}  // namespace recordings
