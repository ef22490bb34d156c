// What the recording routes take from the service's pipeline, resolved anew on every request:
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
  // The job store's deletion of a recording: refuses while a queued or running job still needs the
  // audio, and runs `remove` under its index lock so no job for it can be submitted meanwhile.
  std::function<Result<void>(const base::Uuid& id, const std::function<Result<void>()>& remove)> delete_recording;
};

using Fetch = std::function<Result<Services>()>;

}  // namespace recordings
