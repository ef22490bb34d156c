// Shared by the worker, recovery, route and application tests and the benchmark: saving a recording
// into the pipeline's store, and, for a pipeline on real threads, reading a job through the routes
// until it is finished.
#pragma once

#include <fstream>
#include <functional>
#include <memory>

#include <gtest/gtest.h>

#include "apps/api/http/router.h"
#include "apps/api/jobs/runtime.h"
#include "apps/api/jobs/test_support.h"
#include "base/clock_fake.h"

namespace jobs::testing {

// Saves a recording of `bytes` bytes of audio through the recording store's native import.
inline base::Uuid save_recording(recordings::disk::FileRecordingStore& store, const std::filesystem::path& scratch,
                                 std::size_t bytes = 3200) {
  transcription::RecordingMetadata m;
  m.id = base::Uuid::v4();
  m.created_at_ms = 1'700'000'000'000;
  m.mime_type = "audio/wav";
  m.byte_length = bytes;
  m.duration_ms = 100;
  auto source = scratch / (m.id.to_string() + ".wav");
  std::ofstream(source, std::ios::binary) << std::string(bytes, '\0');
  auto saved = store.import_native(m, source, std::nullopt);
  if (!saved) throw std::runtime_error("recording import failed: " + saved.error().message);
  return m.id;
}

// Reads the job through GET /api/v1/jobs/{id} (`read`) after every change the store announces
// until it is finished; the finished job's JSON.
inline base::json::Value poll_until_finished(const std::function<http::Response()>& read,
                                             base::sync::Broadcast<transcription::Job>::Receiver& receiver) {
  for (int i = 0; i < 100; ++i) {
    auto answer = read();
    EXPECT_EQ(answer.status, 200);
    auto job = base::json::Value::parse(answer.body)["data"];
    auto state = job["status"]["state"].get<std::string>();
    if (state == "succeeded" || state == "failed") return job;
    receiver.recv_until(*base::system_clock(), std::chrono::steady_clock::now() + std::chrono::seconds(2), {});
  }
  ADD_FAILURE() << "job never finished";
  return {};
}

}  // namespace jobs::testing
