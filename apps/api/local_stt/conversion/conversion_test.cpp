/*
 * Checks the two ways saved audio becomes 16 kHz mono PCM16: pcm::convert reads plain WAV files
 * in-process, and conversion::run collects the output of a child converter. The run tests use
 * either the installed ffmpeg or a shell script written by converter(), which lets them choose the
 * output, exit status and running time. Fixtures are made afresh in temporary folders, so a
 * machine without /usr/bin/espeak-ng or /usr/bin/ffmpeg fails the tests that need them. The last
 * test carries converted speech on through the speech detector and the silence trimming.
 */
#include "apps/api/local_stt/conversion/conversion.h"

#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>

#include "apps/api/local_stt/conversion/run.h"
#include "apps/api/local_stt/mixed.h"
#include "apps/api/local_stt/pcm.h"
#include "apps/api/local_stt/process/process.h"
#include "apps/api/local_stt/silence.h"
#include "apps/api/local_stt/speech.h"
#include "apps/api/local_stt/testing/pcm_synth.h"
#include "base/fs/read.h"
#include "base/testing/temp_dir.h"

namespace {

namespace fs = std::filesystem;
namespace conversion = local_stt::conversion;
using namespace std::chrono_literals;
using namespace local_stt::testing;
using transcription::ErrorCode;

void write_file(const fs::path& path, std::string_view bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// Runs a program of the machine to its end, for making fixtures; true on exit status 0.
bool run_tool(std::vector<std::string> argv) {
  helper_security::Command command(argv[0]);
  for (std::size_t i = 1; i < argv.size(); ++i) command.arg(argv[i]);
  command.stdin_(helper_security::Stdio::null).stdout_(helper_security::Stdio::null).stderr_(helper_security::Stdio::null);
  auto child = command.spawn();
  if (!child) return false;
  auto status = child->wait();
  // A program ended by a signal has no exit status, so WIFEXITED must hold before WEXITSTATUS
  // means anything.
  return status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0;
}

// A stand-in converter: a shell script in its own folder beside a copy of the worker host.
fs::path converter(const fs::path& dir, std::string_view body) {
  const auto path = dir / "ffmpeg";
  write_file(path, "#!/bin/sh\n" + std::string(body) + "\n");
  // A file written through ofstream gets no execute permission, and the script is started by its
  // path.
  fs::permissions(path, fs::perms::owner_all);
  fs::create_symlink(WORKER_HOST_PATH, dir / "quillo-worker-host");
  return path;
}

// True when the process ends in time. The process watched is a grandchild, which waitpid cannot
// wait for; a pidfd works for any process and turns readable once it has ended, even before it is
// reaped.
bool ended_within(pid_t pid, std::chrono::milliseconds within) {
  const int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  if (fd < 0) return errno == ESRCH;  // already gone and reaped
  auto woke = local_stt::process::wait_readable(fd, within);
  ::close(fd);
  // A time-out and a failed wait both count as not ended.
  return woke.has_value() && *woke == local_stt::process::Wake::readable;
}

// A PCM16 WAV of any rate and channel count (samples interleaved).
std::string wav_file(std::uint32_t rate, std::uint16_t channels, const std::string& samples) {
  // Takes the header mixed::wav builds and overwrites its format fields in place: channels at 22,
  // sample rate at 24, bytes per second at 28, bytes per sample frame at 32. For 44,100 Hz stereo
  // the last two become 176,400 and 4. The lengths in the header stay right because the sample
  // bytes are the same. Only the low byte of the two 16-bit fields is written, so channel counts
  // must stay small.
  auto wav = local_stt::mixed::wav(samples);
  auto put32 = [&](std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) wav[at + i] = static_cast<char>((v >> (8 * i)) & 0xff);
  };
  wav[22] = static_cast<char>(channels);
  put32(24, rate);
  put32(28, rate * 2 * channels);
  wav[32] = static_cast<char>(2 * channels);
  return wav;
}

TEST(ConversionFormat, MimeTypes) {
  struct Case {
    const char* mime;
    std::optional<std::string_view> format;
  };
  // "Audio/Ogg" must find nothing although "audio/ogg" is known, which pins the case-sensitive
  // match; the empty type pins that trimming copes with no characters at all.
  const Case cases[] = {
      {"audio/ogg; codecs=opus", "ogg"}, {" audio/wav ", "wav"}, {"audio/x-m4a", "mov"},
      {"video/webm;codecs=vp8", "matroska"}, {"audio/mpeg", "mp3"}, {"audio/x-flac", "flac"},
      {"Audio/Ogg", std::nullopt}, {"audio/aac", std::nullopt}, {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(conversion::input_format(c.mime), c.format) << c.mime;
}

// Gives each test a folder of its own and each written file a new number (in-1.wav, in-2.wav), so
// one test can hold several inputs at once.
class PcmConvertTest : public ::testing::Test {
 protected:
  fs::path write(std::string_view bytes) {
    const auto path = dir_ / ("in-" + std::to_string(++n_) + ".wav");
    write_file(path, bytes);
    return path;
  }
  base::testing::TempDir dir_;
  int n_ = 0;
};

TEST_F(PcmConvertTest, SixteenKilohertzMonoComesOutUnchanged) {
  const auto pcm = loud(16'000);
  // The result has two layers: an error means the conversion failed, an empty optional means the
  // file is not one this path reads, and only a filled optional holds PCM. Hence the two
  // assertions before the bytes are compared.
  auto out = local_stt::pcm::convert(write(local_stt::mixed::wav(pcm)), 1'000'000);
  ASSERT_TRUE(out.has_value()) << out.error().message;
  ASSERT_TRUE(out->has_value());
  EXPECT_EQ(**out, pcm);
}

TEST_F(PcmConvertTest, StereoAt44100IsResampledToMono16k) {
  // 88,200 interleaved samples are one second of stereo, so the output must be 16,000 mono samples
  // of two bytes each.
  auto out = local_stt::pcm::convert(write(wav_file(44'100, 2, loud(2 * 44'100))), 1'000'000);
  ASSERT_TRUE(out.has_value() && out->has_value());
  EXPECT_EQ((*out)->size(), 2u * 16'000);
}

// Unfamiliar input is not an error here: convert succeeds with an empty optional, which leaves the
// file to the external converter.
TEST_F(PcmConvertTest, WhatItCannotReadGoesToTheConverter) {
  auto float_wav = local_stt::mixed::wav(loud(100));
  float_wav[20] = 3;  // IEEE float
  auto not_wave = local_stt::mixed::wav(loud(100));
  not_wave.replace(8, 4, "WAVX");
  // The first input is one byte short of the 12-byte RIFF/WAVE start; its length is passed
  // explicitly because the zero bytes would otherwise end the string. The last has "WAVE" in the
  // right place but the wrong first four bytes, so both markers have to be checked.
  for (const auto& bytes : {std::string("RIFF\0\0\0\0WAV", 11), not_wave, float_wav, std::string("OggS....WAVE....")}) {
    auto out = local_stt::pcm::convert(write(bytes), 1'000'000);
    ASSERT_TRUE(out.has_value());
    EXPECT_FALSE(out->has_value());
  }
}

TEST_F(PcmConvertTest, Failures) {
  const auto limit = conversion::too_large();
  const auto unreadable =
      transcription::failure(ErrorCode::audio_not_saved, "Cannot read saved PCM audio.", transcription::Retry::yes);
  const auto wav = local_stt::mixed::wav(loud(1000));
  // 8 kHz doubles in length: the file fits the limit, the result does not.
  const auto narrow = wav_file(8'000, 1, loud(1000));
  struct Case {
    const char* what;
    fs::path path;
    std::uint64_t max;
    transcription::ApiError error;
  };
  // The cap applies twice, to the file as read and to the PCM produced. In the last case 1,000
  // samples at 8 kHz take 2,000 bytes plus the header and pass, but become about 4,000 bytes at 16
  // kHz.
  const Case cases[] = {
      {"missing file", dir_ / "gone.wav", 1'000'000, unreadable},
      {"file over the limit", write(wav), wav.size() - 1, limit},
      {"resampled output over the limit", write(narrow), narrow.size(), limit},
  };
  for (const auto& c : cases) {
    auto out = local_stt::pcm::convert(c.path, c.max);
    ASSERT_FALSE(out.has_value()) << c.what;
    EXPECT_EQ(out.error(), c.error) << c.what;
  }
  // The cap is inclusive; together with the size - 1 case above this fixes the boundary to the
  // byte.
  auto exact = local_stt::pcm::convert(write(wav), wav.size());
  ASSERT_TRUE(exact.has_value()) << "a file of exactly the limit";
}

TEST(ConverterRun, RealConverterDecodesOggOpusAndMp3) {
  base::testing::TempDir dir;
  const auto spoken = dir / "spoken.wav";
  ASSERT_TRUE(run_tool({"/usr/bin/espeak-ng", "-w", spoken.string(), "Pellwick turns speech into text."}));
  for (const auto& [name, codec, format] : {std::tuple{"speech.ogg", "libopus", "ogg"},
                                            std::tuple{"speech.mp3", "libmp3lame", "mp3"}}) {
    const auto fixture = dir / name;
    ASSERT_TRUE(run_tool({"/usr/bin/ffmpeg", "-nostdin", "-v", "error", "-i", spoken.string(), "-c:a", codec,
                          fixture.string()}))
        << name;
    auto pcm = local_stt::conversion::run(conversion::command("/usr/bin/ffmpeg", format, fixture), 60s, 10'000'000);
    ASSERT_TRUE(pcm.has_value()) << name << ": " << pcm.error().message;
    // About two seconds of speech, as 16 kHz mono samples.
    EXPECT_GT(pcm->size(), 32'000u) << name;
    // One second is 32,000 bytes, so the bounds are one and ten seconds: loose enough for changes
    // in speaking rate or codec padding, tight enough to catch a wrong sample rate or channel
    // count by a large factor.
    EXPECT_LT(pcm->size(), 10u * 32'000) << name;
    // An odd length would mean the output was cut in the middle of a sample.
    EXPECT_EQ(pcm->size() % 2, 0u) << name;
  }
}

TEST(ConverterRun, StandInConverters) {
  const auto failed = transcription::failure(ErrorCode::provider_failed,
                                             "Audio conversion failed; saved audio is retained for retry.",
                                             transcription::Retry::yes);
  struct Case {
    const char* what;
    const char* script;
    std::uint64_t max;
    transcription::Result<std::string> result;
  };
  // The first case shows that output already read is thrown away when the exit status is bad. The
  // next two sit on either side of the cap: four bytes against a limit of 4 succeed, five fail.
  // The last keeps writing long after the cap, so run must return without draining it.
  const Case cases[] = {
      {"exit 1 after writing audio", "printf abcd; exit 1", 1000, std::unexpected(failed)},
      {"exactly the limit", "printf abcd", 4, std::string("abcd")},
      {"one byte past the limit", "printf abcde", 4, std::unexpected(conversion::too_large())},
      {"far past the limit", "head -c 10000000 /dev/zero", 1000, std::unexpected(conversion::too_large())},
  };
  for (const auto& c : cases) {
    base::testing::TempDir dir;
    const auto program = converter(dir.path(), c.script);
    // The scripts take no converter arguments, so the command is built directly from
    // owned_command, with the pipe that run reads from set by hand.
    auto command = local_stt::process::owned_command(program);
    command.stdin_(helper_security::Stdio::null).stdout_(helper_security::Stdio::pipe);
    EXPECT_EQ(local_stt::conversion::run(command, 30s, c.max), c.result) << c.what;
  }
}

TEST(ConverterRun, MissingConverterCannotStart) {
  base::testing::TempDir dir;
  // The folder is empty, so the failure comes from starting the program, before there is any
  // output or exit status to judge.
  auto out = local_stt::conversion::run(conversion::command(dir / "ffmpeg", "ogg", dir / "x.ogg"), 30s, 1000);
  ASSERT_FALSE(out.has_value());
  EXPECT_EQ(out.error().message, "Local ffmpeg runtime could not start.");
}

// The script starts a background sleep, records its process number, writes two bytes and then
// waits, so the output stays open and incomplete. Killing only the shell would leave the sleep
// running, which the check on the recorded process would reveal.
TEST(ConverterRun, HangingConverterIsKilledWithEverythingItStarted) {
  base::testing::TempDir dir;
  const auto pid_file = dir / "grandchild";
  const auto program =
      converter(dir.path(), "sleep 3600 & echo $! > '" + pid_file.string() + "'; printf ab; wait");
  auto command = local_stt::process::owned_command(program);
  command.stdin_(helper_security::Stdio::null).stdout_(helper_security::Stdio::pipe);
  const auto start = std::chrono::steady_clock::now();
  // The timeout must leave the shell time to write the process number before it is killed, since
  // the test reads that file afterwards.
  auto out = local_stt::conversion::run(command, 1500ms, 1000);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
  EXPECT_EQ(out, transcription::Result<std::string>(std::unexpected(conversion::timed_out())));
  const auto grandchild = base::fs::read_file(pid_file);
  ASSERT_TRUE(grandchild.has_value());
  EXPECT_TRUE(ended_within(std::stoi(*grandchild), 5s));
}

TEST(ConverterRun, StopRequestEndsTheRunLikeItsDeadline) {
  base::testing::TempDir dir;
  auto command = local_stt::process::owned_command(converter(dir.path(), "sleep 3600"));
  command.stdin_(helper_security::Stdio::null).stdout_(helper_security::Stdio::pipe);
  std::stop_source stop;
  // The stop is requested before the run starts, so this also covers a token that is already set
  // on entry. With a 60-second timeout, only the stop can end the run early.
  stop.request_stop();
  EXPECT_EQ(local_stt::conversion::run(command, 60s, 1000, stop.get_token()),
            transcription::Result<std::string>(std::unexpected(conversion::timed_out())));
}

// Real speech from espeak-ng through the in-process conversion, and the real detector: speech is
// heard, and seven seconds of silence between two sentences is cut to one.
TEST(RealSpeech, DetectorHearsSpeechAndTrimmingKeepsIt) {
  base::testing::TempDir dir;
  const auto spoken = dir / "spoken.wav";
  ASSERT_TRUE(run_tool({"/usr/bin/espeak-ng", "-w", spoken.string(), "Pellwick turns speech into text."}));
  auto converted = local_stt::pcm::convert(spoken, 10'000'000);
  ASSERT_TRUE(converted.has_value() && converted->has_value());
  const std::string speech = **converted;
  ASSERT_GT(speech.size(), 32'000u);

  const auto detectors = local_stt::speech::speex_detectors();
  auto detector = detectors();
  float loudest = 0;
  // The detector takes frames of 256 samples, 512 bytes; a shorter remainder at the end is left
  // out.
  for (std::size_t at = 0; at + 512 <= speech.size(); at += 512) {
    std::array<std::int16_t, 256> frame;
    for (std::size_t i = 0; i < 256; ++i)
      frame[i] = static_cast<std::int16_t>(static_cast<std::uint16_t>(
          static_cast<std::uint8_t>(speech[at + 2 * i]) | (static_cast<std::uint8_t>(speech[at + 2 * i + 1]) << 8)));
    loudest = std::max(loudest, detector->probability(frame));
  }
  EXPECT_GT(loudest, 0.5f);

  // The same sentence stands on both sides of seven seconds of zeros, so the start and the end of
  // the result can each be compared with known bytes.
  const auto pcm = speech + zeros(7 * 16'000) + speech;
  local_stt::silence::Context context{std::make_shared<local_stt::silence::Table>(), {}, detectors};
  const auto trimmed = local_stt::silence::prepare(context, base::Uuid::v4(), pcm);
  // Cutting seven seconds to one removes at least six, or 192,000 bytes at 32,000 bytes per
  // second. The lower bound that follows makes sure the cut did not reach into either sentence.
  EXPECT_LE(trimmed.size(), pcm.size() - 6 * 32'000);
  EXPECT_GE(trimmed.size(), 2 * speech.size());
  EXPECT_EQ(trimmed.substr(0, speech.size()), speech);
  EXPECT_EQ(trimmed.substr(trimmed.size() - speech.size()), speech);
}

}  // namespace
