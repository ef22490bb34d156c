/*
 * Adapts the pipeline's file job store to the interface that job cleanup works through; each call
 * goes straight to the store, and its result or error comes back unchanged.
 */
#include "apps/api/cleanup_jobs.h"

namespace api {
namespace {

class StoreAccess final : public cleanup::JobAccess {
 public:
  explicit StoreAccess(std::shared_ptr<jobs::disk::FileJobStore> store) : store_(std::move(store)) {}

  transcription::Result<transcription::Job> get(const base::Uuid& id) const override { return store_->get(id); }
  transcription::Result<transcription::Job> set_status(const base::Uuid& id,
                                                       const transcription::JobStatus& status) override {
    return store_->set_status(id, status);
  }
  transcription::Result<std::vector<transcription::Job>> all() const override { return store_->all(); }

 private:
  // Shared ownership: the store lives at least as long as the adapter handed to cleanup.
  std::shared_ptr<jobs::disk::FileJobStore> store_;
};

}  // namespace

std::shared_ptr<cleanup::JobAccess> cleanup_jobs(std::shared_ptr<jobs::disk::FileJobStore> store) {
  return std::make_shared<StoreAccess>(std::move(store));
}

}  // namespace api
