// Prepares a data root holding one large native recording, written through the store as the
// recorder writes one: pseudo-random samples (so a chunk out of place changes the digest), committed
// once at the end, the recording finished as complete. The rate is one the 16 kHz prepared copy
// does not take, so only audio.wav is written: the fixture is about the bytes a page fetches, not
// about resampling a gigabyte. Prints the recording's id.
// Usage: stream_fixture ROOT MIB
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "apps/desktop/storage/store.h"
#include "base/clock.h"

namespace {

int fail(const std::string& what) {
  std::fprintf(stderr, "stream_fixture: %s\n", what.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return fail("usage: stream_fixture ROOT MIB");
  const std::filesystem::path root = argv[1];
  const std::uint64_t mib = std::strtoull(argv[2], nullptr, 10);
  if (mib == 0) return fail("MIB must be a positive number");

  auto store = storage::Store::open(root / "Data" / "native-recordings", base::system_clock());
  if (!store) return fail(store.error());
  const auto id = base::Uuid::v4();
  auto journal = store->create(id, "en", 768'000, 1);
  if (!journal) return fail(journal.error());
  if (journal->has_prepared()) return fail("the store made a prepared copy; pick another rate");

  std::vector<std::int16_t> samples(512 * 1024);  // 1 MiB
  std::uint64_t state = 0x9e3779b97f4a7c15ULL;
  for (std::uint64_t m = 0; m < mib; ++m) {
    for (auto& sample : samples) {
      state ^= state << 13, state ^= state >> 7, state ^= state << 17;
      sample = static_cast<std::int16_t>(state >> 48);
    }
    if (auto appended = journal->append(samples); !appended) return fail(appended.error());
  }
  if (auto finished = journal->finish(storage::Ending::complete); !finished) return fail(finished.error());
  std::printf("%s\n", id.to_string().c_str());
  return 0;
}
