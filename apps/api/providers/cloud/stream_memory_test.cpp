// A 200 MB recording streams to a stand-in with flat resident memory: the upload body is read in
// 49,152-byte blocks, never held. Its own test binary, so the peak it reads is its own.
#include <gtest/gtest.h>

#include <charconv>
#include <cstdio>

#include "apps/api/providers/cloud/cloud_provider.h"
#include "apps/api/providers/cloud/stand_ins.h"
#include "base/fs/read.h"
#include "base/testing/temp_dir.h"

namespace providers::cloud {
namespace {

// The peak resident size of this process so far (VmHWM), in KiB.
std::uint64_t peak_resident_kib() {
  auto status = base::fs::read_file("/proc/self/status").value();
  auto at = status.find("VmHWM:");
  std::string_view rest = std::string_view(status).substr(at + 6);
  while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) rest.remove_prefix(1);
  std::uint64_t kib = 0;
  std::from_chars(rest.data(), rest.data() + rest.size(), kib);
  return kib;
}

using testing::StandIn;

class Key final : public CredentialSource {
 public:
  std::optional<std::string> read(transcription::ProviderId) const override { return "xai-key"; }
};

TEST(StreamMemory, A200MegabyteRecordingStreamsWithFlatResidentSize) {
  constexpr std::uint64_t kBytes = 200'000'000;
  base::testing::TempDir dir;
  {
    auto file = base::fs::File::create_private(dir / "audio").value();
    std::string piece(1 << 20, '\0');
    for (std::size_t i = 0; i < piece.size(); ++i) piece[i] = static_cast<char>(i * 31 % 253);
    piece.replace(0, 3, "ID3");
    for (std::uint64_t written = 0; written < kBytes; written += piece.size())
      ASSERT_TRUE(file.write_all(std::string_view(piece).substr(0, std::min<std::uint64_t>(piece.size(), kBytes - written))).has_value());
  }
  StandIn xai(StandIn::Service::xai, "xai-key", "a long speech", 64 * 1024);
  auto provider = CloudProvider::with_source(transcription::ProviderId::grok, std::make_shared<Key>(), xai.base_url(),
                                             kTimeout, base::system_clock());
  SavedAudio audio;
  audio.metadata.id = base::Uuid::v4();
  audio.metadata.mime_type = "audio/mpeg";
  audio.metadata.byte_length = kBytes;
  audio.path = dir / "audio";
  transcription::TranscriptionOptions options;
  options.selection = {transcription::ProviderId::grok, "grok-voice-transcribe-2.0"};
  options.output_language = transcription::output_language::Preserve{};

  const auto before = peak_resident_kib();
  auto t = provider->transcribe(audio, options, {});
  const auto after = peak_resident_kib();
  ASSERT_TRUE(t.has_value()) << t.error().message;
  EXPECT_EQ(t->raw_text, "a long speech");
  auto parts = xai.last_parts();
  ASSERT_FALSE(parts.empty());
  EXPECT_EQ(parts.back().name, "file");
  EXPECT_EQ(parts.back().size, kBytes);
  std::printf("peak resident size: %llu KiB before the upload, %llu KiB after (%llu KiB more)\n",
              static_cast<unsigned long long>(before), static_cast<unsigned long long>(after),
              static_cast<unsigned long long>(after - before));
  // Far below the recording: what grows is buffers and the stand-in's threads, not the audio.
  EXPECT_LT(after - before, 32u * 1024);
}

}  // namespace
}  // namespace providers::cloud
