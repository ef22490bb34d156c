/*
 * Turns a start request into a running recording. The permission gate comes first, then the device
 * and its default format, then the journal, and last the stream. The stream callbacks and the
 * returned Active share the chunk queue and the interrupted flag. Failures before the journal
 * exists just return a message; later ones also finish it as interrupted.
 */
#include "apps/desktop/capture/start.h"

#include "apps/desktop/capture/permission.h"
#include "apps/desktop/microphones/microphones.h"

namespace capture {
namespace {

using StreamResult = std::expected<std::unique_ptr<platform::InputStream>, std::string>;

// Picks the sample type with which the data callback reads the device's raw buffer; a wrong choice
// would misread both sample size and values. With u8, for example, a byte of 128 becomes 0 and 255
// becomes (255 - 128) * 256 = 32512.
StreamResult stream_for_format(platform::Microphone& mic, std::uint32_t device, const platform::StreamConfig& c,
                               std::shared_ptr<ChunkChannel> chunks, std::shared_ptr<std::atomic<bool>> flag) {
  using platform::SampleFormat;
  switch (c.format) {
    case SampleFormat::i8: return stream<std::int8_t>(mic, device, c, chunks, flag);
    case SampleFormat::i16: return stream<std::int16_t>(mic, device, c, chunks, flag);
    case SampleFormat::i32: return stream<std::int32_t>(mic, device, c, chunks, flag);
    case SampleFormat::i64: return stream<std::int64_t>(mic, device, c, chunks, flag);
    case SampleFormat::u8: return stream<std::uint8_t>(mic, device, c, chunks, flag);
    case SampleFormat::u16: return stream<std::uint16_t>(mic, device, c, chunks, flag);
    case SampleFormat::u32: return stream<std::uint32_t>(mic, device, c, chunks, flag);
    case SampleFormat::u64: return stream<std::uint64_t>(mic, device, c, chunks, flag);
    case SampleFormat::f32: return stream<float>(mic, device, c, chunks, flag);
    case SampleFormat::f64: return stream<double>(mic, device, c, chunks, flag);
    case SampleFormat::i24: break;
  }
  return std::unexpected("The microphone's default sample format is unsupported.");
}

}  // namespace

std::expected<Active, std::string> start_microphone(const Environment& env, storage::Store& store,
                                                    const base::Uuid& id, std::string_view input_language) {
  // Held from before the device is touched; an early return releases it, and success moves it into
  // Active. It may be null.
  std::shared_ptr<void> pin = env.pin();
  platform::Microphone& mic = *env.microphone;
  auto input = microphones::input(mic, store.root());
  if (!input.has_value()) return std::unexpected(input.error());
  if (input->built_in_for_bluetooth) env.marks.detail(id, "microphone", "built_in_for_bluetooth");
  auto config = mic.default_config(input->device.handle);
  if (!config.has_value()) {
    return std::unexpected("Cannot open microphone. Check system permissions and input device.");
  }
  auto chunks = std::make_shared<ChunkChannel>(env.arrivals);
  auto interrupted = std::make_shared<std::atomic<bool>>(false);
  auto journal = store.create(id, input_language, config->sample_rate, config->channels);
  if (!journal.has_value()) return std::unexpected(journal.error());
  auto built = stream_for_format(mic, input->device.handle, *config, chunks, interrupted);
  if (!built.has_value()) {
    (void)journal->finish(storage::Ending::interrupted);
    return std::unexpected(built.error());
  }
  if (!(*built)->start().has_value()) {
    // The stream is destroyed before its journal is finished.
    built->reset();
    (void)journal->finish(storage::Ending::interrupted);
    return std::unexpected("Cannot start microphone. Check system microphone permissions.");
  }
  // The stream is already running, so chunks may be queued before Active is returned. One clock
  // reading makes started and last_commit begin equal.
  const auto now = env.clock->now();
  return Active{std::move(chunks), std::move(*journal), now, now, std::move(interrupted), std::move(pin),
                std::move(*built), false};
}

std::expected<Active, std::string> start(const Environment& env, storage::Store& store, const base::Uuid& id,
                                         std::string_view input_language) {
  return microphone_permission::with_access<Active>(
      *env.microphone, [&] { return start_microphone(env, store, id, input_language); });
}

}  // namespace capture
