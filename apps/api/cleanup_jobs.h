// The pipeline's job store as job cleanup reaches it. Blocking; any thread.
#pragma once

#include <memory>

#include "apps/api/cleanup/interfaces/job_access.h"
#include "apps/api/jobs/disk.h"

namespace api {

std::shared_ptr<cleanup::JobAccess> cleanup_jobs(std::shared_ptr<jobs::disk::FileJobStore> store);

}  // namespace api
