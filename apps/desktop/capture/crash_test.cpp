// Recordings killed mid-write (SIGKILL at random moments after their first
// commit) all recover to whole frames with a header that matches the data, and
// the prepared copy is the resampled audio that survived.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <thread>

#include "apps/desktop/capture/capture_fixture.h"
#include "apps/desktop/storage/wav_header.h"
#include "base/fs/file.h"
#include "base/testing/temp_dir.h"
#include "base/fs/read.h"

namespace capture {
namespace {

using namespace std::chrono_literals;

// The child: records the test stream for ever, 100 ms buffers, a commit
// every ten of them; once the first commit is behind it, it writes a byte to
// `committed`.
[[noreturn]] void record_until_killed(const std::filesystem::path& root, const base::Uuid& id, int committed) {
  auto clock = std::make_shared<base::FakeClock>();
  auto mic = stereo_microphone();
  Environment env;
  env.microphone = mic;
  env.clock = clock;
  Capture service(*storage::Store::open(root, base::system_clock()), env);
  if (!service.start(id, "en").has_value()) _exit(3);
  std::vector<std::int16_t> buffer(9'600);
  for (std::uint64_t i = 0;;) {
    for (auto& s : buffer) s = signal_at(i++);
    if (!mic->deliver(std::span<const std::int16_t>(buffer))) _exit(4);
    clock->advance(100ms);
    if (!service.status().has_value()) _exit(5);
    if (i == 12 * buffer.size() && ::write(committed, "c", 1) != 1) _exit(6);
  }
}

std::vector<std::int16_t> samples_of(std::string_view bytes) {
  std::vector<std::int16_t> out(bytes.size() / 2);
  // memcpy with the null pointer of an empty vector is undefined even for zero bytes.
  if (!out.empty()) std::memcpy(out.data(), bytes.data(), out.size() * 2);
  return out;
}

TEST(CaptureCrash, KilledRecordingsRecoverToWholeFrames) {
  base::testing::TempDir folder;
  const auto root = folder.path() / "native-recordings";
  // The moments of the kills vary from run to run; a failure names the seed that made them.
  const unsigned seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  std::vector<base::Uuid> ids;
  for (int round = 0; round < 8; ++round) {
    const auto id = base::Uuid::v4();
    ids.push_back(id);
    int committed[2];
    ASSERT_EQ(::pipe(committed), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) record_until_killed(root, id, committed[1]);
    ::close(committed[1]);
    // The kill falls after the first commit, so that every recording has something to recover.
    char byte = 0;
    const bool started = ::read(committed[0], &byte, 1) == 1;
    ::close(committed[0]);
    if (started)
      std::this_thread::sleep_for(std::chrono::milliseconds(std::uniform_int_distribution(0, 400)(random)));
    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "child ended by itself: " << WEXITSTATUS(status);
    ASSERT_TRUE(started) << "the child never committed";
  }

  const storage::Store store = *storage::Store::open(root, base::system_clock());
  for (const base::Uuid& id : ids) {
    auto got = store.get(id, storage::Read::repair);  // as the next process's worker does
    ASSERT_TRUE(got.has_value()) << got.error();
    ASSERT_TRUE(got->has_value()) << "recording " << id.to_string() << " was not recovered";
    const storage::Recording& rec = **got;
    EXPECT_EQ(rec.capture_state, storage::CaptureState::interrupted);
    const std::string wav = store.audio(id).value();
    ASSERT_GE(wav.size(), 80u);
    const std::uint64_t data = wav.size() - 80;
    EXPECT_EQ(data % 4, 0u);
    EXPECT_EQ(rec.byte_length, data == 0 ? 0 : wav.size());
    EXPECT_EQ(rec.duration_ms, data / 4 * 1000 / 48'000);
    const auto header = storage::wav_header(data, 48'000, 2).value();
    EXPECT_EQ(wav.substr(0, 80), std::string(header.begin(), header.end()));

    const auto audio = samples_of(std::string_view(wav).substr(80));
    for (std::size_t i = 0; i < audio.size(); ++i) ASSERT_EQ(audio[i], signal_at(i)) << "sample " << i;

    auto resampler = dictation_audio::Resampler::create(48'000, 2);
    std::vector<std::int16_t> expected;
    ASSERT_TRUE(resampler->push(audio, expected).has_value());
    const auto prepared = samples_of(base::fs::read_file(store.path(id) / "prepared.pcm").value());
    ASSERT_LE(prepared.size(), expected.size());
    EXPECT_GE(prepared.size() + 3'200, expected.size());  // at most one buffer behind the audio
    EXPECT_TRUE(std::equal(prepared.begin(), prepared.end(), expected.begin()));
    EXPECT_FALSE(store.prepared(id, rec));  // a repaired recording never uses its copy
  }
}

}  // namespace
}  // namespace capture
