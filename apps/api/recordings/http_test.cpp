/*
 * Drives the recording routes in process against a disk store in a fixture directory, with a fake
 * clock in place of real time. The base fixture opens the store, creates the admission layer and
 * mounts the router; tests then build requests, send them through the router and check status,
 * message, headers and what remains on disk. Multipart bodies are put together from small string
 * helpers, so a test can bend one detail of the framing. A second fixture adds the resumable
 * calls, where the session id from the start answer has to be passed to each chunk and to the
 * finish.
 */
#include "apps/api/recordings/http.h"
#include "apps/api/transcription/error.h"

#include <gtest/gtest.h>

#include <thread>

#include "apps/api/recordings/test_support.h"
#include "apps/api/transcription/envelope.h"
#include "base/clock_fake.h"
#include "base/sha256.h"
#include "base/testing/temp_dir.h"

namespace recordings {
namespace {

using namespace recordings::testing;
using ::http::Request;
using ::http::Response;

// Made of characters that need no quoting, since tests send it both quoted and bare in the content
// type.
constexpr std::string_view kBoundary = "pz-Boundary_01";
// Expected for a real stall and for broken framing alike, because the upload handler answers both
// in the same way.
constexpr const char* kStalled = "Upload stopped making progress; retry from retained client audio.";
constexpr const char* kConflict = "Upload checkpoint changed or expired; reopen the saved-audio upload from byte zero.";

// Ends with the line break that must precede the next delimiter, so parts can simply be joined and
// followed by closing().
std::string part(std::string_view name, std::string_view content) {
  return fmt::format("--{}\r\nContent-Disposition: form-data; name=\"{}\"; filename=\"x\"\r\n"
                     "Content-Type: application/octet-stream\r\n\r\n{}\r\n",
                     kBoundary, name, content);
}
std::string closing() { return fmt::format("--{}--\r\n", kBoundary); }
// A metadata part with the given content-disposition value.
std::string disposed(std::string_view disposition, std::string_view content) {
  return fmt::format("--{}\r\nContent-Disposition: {}\r\n\r\n{}\r\n", kBoundary, disposition, content);
}
// A metadata part whose header block (from after the delimiter through the empty line) is `size`
// bytes, padded by an extra header.
std::string padded_headers(std::size_t size, std::string_view content) {
  // The block counts the line break after the delimiter, so kHead takes 9 bytes and kTail 53. For
  // a size of 16,384 the padding is 16,384 - 62 = 16,322 bytes. A size below 62 would wrap around
  // in the subtraction.
  constexpr std::string_view kHead = "\r\nX-Pad: ";
  constexpr std::string_view kTail = "\r\nContent-Disposition: form-data; name=\"metadata\"\r\n\r\n";
  return fmt::format("--{}{}{}{}{}\r\n", kBoundary, kHead, std::string(size - kHead.size() - kTail.size(), 'p'),
                     kTail, content);
}
std::string metadata_json(const transcription::RecordingMetadata& m) { return transcription::envelope_text(m); }
std::string multipart(const transcription::RecordingMetadata& m, std::string_view audio) {
  return part("metadata", metadata_json(m)) + part("audio", audio) + closing();
}

Request request(std::string method, std::string path, std::string body = {}) {
  Request r;
  r.method = std::move(method);
  r.path = std::move(path);
  r.body = ::http::buffer_body(std::move(body));
  return r;
}

// The error envelope's message, or the plain body.
std::string message_of(const Response& r) {
  // Falling back to the raw body lets a failed comparison show what was really answered.
  auto v = base::json::parse_value(r.body);
  if (v && v->is_object() && v->contains("error")) return (*v)["error"]["message"].get<std::string>();
  return r.body;
}

// The answer's body read to the end; a failed read shows as its message in angle brackets.
std::string body_of(Response& r) {
  auto body = ::http::collect(*::http::take_body(r));
  return body ? *body : "<" + body.error().message + ">";
}

// Holds one store, clock, admission layer and router per test. Services are put together again for
// each request, so a change to the fixture's members takes effect with the next one sent.
class Routes : public ::testing::Test {
 protected:
  void SetUp() override {
    store_ = fx_.open(disk::Options{clock_, {}}).value();
    // The admission layer gets its upload maximum from the store, so both work with the same
    // figure.
    admission_ = limits::admission::Admission::create(limits::Limits{}, store_->max_upload_bytes(),
                                                      limits::admission::Concurrency::device, clock_);
    // The callback reads the fixture through this. The router is the last member and so is
    // destroyed first, before the members the callback uses.
    router_ = routes([this]() -> Result<Services> { return Services{store_, delete_recording_}; }, admission_);
  }

  Response send(Request r) { return router_.handle(r); }
  // The body arrives in one frame, or in frames of `frame` bytes when that is not 0.
  Response post_upload(std::string body, std::string content_type = {}, std::size_t frame = 0) {
    auto r = request("POST", "/api/v1/recordings", body);
    if (frame > 0) {
      ::http::BodyChannel channel(clock_);
      // All frames are queued and the channel is finished before the request is sent, so no second
      // thread is needed. The last frame is shorter when the body is not a multiple of the frame
      // size.
      for (std::size_t at = 0; at < body.size(); at += frame) channel.send(body.substr(at, frame));
      channel.finish();
      r.body = channel.body();
    }
    // An empty argument selects the valid default, so this helper cannot be used to send an empty
    // content type.
    r.headers.add("content-type",
                  content_type.empty() ? fmt::format("multipart/form-data; boundary=\"{}\"", kBoundary) : content_type);
    return send(std::move(r));
  }
  std::string path(const base::Uuid& id, std::string_view tail = "") {
    return "/api/v1/recordings/" + id.to_string() + std::string(tail);
  }
  // Looks at the direct children of the store's root for a partial upload, which carries this
  // suffix until it is committed or dropped.
  bool leftovers() {
    for (const auto& e : stdfs::directory_iterator(fx_.root()))
      if (e.path().string().ends_with(".uploading")) return true;
    return false;
  }

  std::shared_ptr<base::FakeClock> clock_ = std::make_shared<base::FakeClock>();
  StoreFixture fx_;
  std::shared_ptr<disk::FileRecordingStore> store_;
  // Empty unless a test assigns it, in which case DELETE goes through it and no longer straight to
  // the store.
  std::function<Result<void>(const base::Uuid&, const std::function<Result<void>()>&)> delete_recording_;
  std::shared_ptr<limits::admission::Admission> admission_;
  ::http::Router router_;
};

// Follows one recording through its whole life. At 200,000 bytes the audio spans many download
// chunks, and the MIME type carries a parameter that has to come back unchanged.
TEST_F(Routes, UploadReadDownloadAndDelete) {
  auto m = metadata(200'000);
  m.mime_type = "audio/ogg; codecs=opus";
  auto audio = pattern(200'000);
  auto created = post_upload(multipart(m, audio));
  ASSERT_EQ(created.status, 201) << created.body;
  // Built by hand and compared as text, so the upload answer and the later read must both match it
  // exactly.
  auto saved = transcription::Recording{m, transcription::StorageLocation::self_hosted_server,
                                        transcription::audio_state::Saved{}};
  EXPECT_EQ(created.body, transcription::envelope_text(saved));

  auto got = send(request("GET", path(m.id)));
  EXPECT_EQ(got.status, 200);
  EXPECT_EQ(got.body, transcription::envelope_text(saved));

  auto download = send(request("GET", path(m.id, "/audio")));
  ASSERT_EQ(download.status, 200);
  EXPECT_EQ(download.headers.get("content-type"), "audio/ogg; codecs=opus");
  EXPECT_EQ(download.headers.get("content-length"), "200000");
  EXPECT_TRUE(body_of(download) == audio);

  // Sending the very same bytes again is still a conflict: an upload to a known id is not treated
  // as a harmless repeat.
  auto again = post_upload(multipart(m, audio));
  EXPECT_EQ(again.status, 409);
  EXPECT_EQ(message_of(again), "This recording ID already exists; retained audio was not overwritten.");

  EXPECT_EQ(send(request("DELETE", path(m.id))).status, 204);
  // A deleted recording answers 409 here and not 404, which is kept for ids the store has never
  // seen. Deleting it a second time succeeds again.
  auto gone = send(request("GET", path(m.id, "/audio")));
  EXPECT_EQ(gone.status, 409);
  EXPECT_EQ(message_of(gone), "Audio is incomplete or explicitly deleted; upload retained audio before transcription.");
  EXPECT_EQ(send(request("DELETE", path(m.id))).status, 204);

  auto bad = send(request("GET", "/api/v1/recordings/not-a-uuid"));
  EXPECT_EQ(bad.status, 400);
  EXPECT_EQ(message_of(bad), "Recording ID must be a UUID.");
  auto missing = send(request("GET", path(base::Uuid::v4())));
  EXPECT_EQ(missing.status, 404);
  EXPECT_EQ(message_of(missing), "Recording was not found.");
}

// Table of broken uploads. A body that can be read but says the wrong thing is a 400, or a 413 for
// its size; framing that fails or breaks off is a 503. None of them may leave anything in the
// store.
TEST_F(Routes, MalformedUploadsGetTheirOwnAnswerAndStoreNothing) {
  auto m = metadata(100);
  auto audio = pattern(100);
  auto padded = metadata_json(m);
  // Blanks go in before the closing brace, where JSON ignores them, giving valid metadata of
  // exactly 16,384 bytes. One more blank in the table makes 16,385 and crosses the limit. The
  // unpadded text has to be shorter than that, or the count would wrap around.
  padded.insert(padded.size() - 1, std::string(16'384 - padded.size(), ' '));
  auto big = m;
  // One byte over the maximum, the smallest declaration that must be refused for size.
  big.byte_length = store_->max_upload_bytes() + 1;
  auto empty = m;
  empty.byte_length = 0;
  auto twice = metadata_json(m);
  // Inserted right after the opening brace, so the version key appears twice with the same value;
  // the repetition alone has to cause the refusal.
  twice.insert(1, R"("api_version":"1",)");
  auto v2 = metadata_json(m);
  // Replaces the first quoted 1 in the text, which relies on the version coming before any other
  // such value. If none were found, replace would throw and fail the test.
  v2.replace(v2.find("\"1\""), 3, "\"2\"");
  // An empty content_type means the helper's default. The message is compared in full, so
  // rewording an answer means changing its row.
  struct Case {
    const char* what;
    std::string body;
    std::string content_type;
    int status;
    std::string message;
  };
  const Case cases[] = {
      {"not multipart", multipart(m, audio), "application/json", 400,
       "Expected multipart metadata followed by an audio file."},
      {"audio first", part("audio", audio) + part("metadata", metadata_json(m)) + closing(), "", 400,
       "The first multipart field must be metadata."},
      {"no part at all", closing(), "", 400, "The first multipart field must be metadata."},
      {"metadata of 16,385 bytes", part("metadata", padded + " ") + part("audio", audio) + closing(), "", 400,
       "Metadata is malformed or exceeds 16 KiB."},
      {"version two", part("metadata", v2) + part("audio", audio) + closing(), "", 400,
       "Expected version-one recording metadata."},
      {"NUL after the metadata", part("metadata", metadata_json(m) + std::string(1, '\0') + "x") + part("audio", audio) +
                                     closing(), "", 400, "Expected version-one recording metadata."},
      {"byte order mark before the metadata", part("metadata", "\xEF\xBB\xBF" + metadata_json(m)) +
                                                  part("audio", audio) + closing(), "", 400,
       "Expected version-one recording metadata."},
      {"metadata key twice", part("metadata", twice) + part("audio", audio) + closing(), "", 400,
       "Expected version-one recording metadata."},
      // A blank-padded header once shifted where the next parameter was read from, so that
      // "xxname" was taken for "name" (and "xxboundary" for "boundary").
      {"field name read from the wrong offset", disposed("form-data; x=1;xxname=metadata  ", metadata_json(m)) +
                                                    part("audio", audio) + closing(), "", 400,
       "The first multipart field must be metadata."},
      {"field named twice", disposed(R"(form-data; name="metadata"; name="audio")", metadata_json(m)) +
                                part("audio", audio) + closing(), "", 400,
       "The first multipart field must be metadata."},
      {"malformed disposition", disposed(R"(form-data; name="metadata)", metadata_json(m)) + part("audio", audio) +
                                    closing(), "", 400, "The first multipart field must be metadata."},
      {"boundary read from the wrong offset", multipart(m, audio),
       fmt::format("multipart/form-data; x=1;xxboundary={}  ", kBoundary), 400,
       "Expected multipart metadata followed by an audio file."},
      {"boundary given twice", multipart(m, audio),
       fmt::format("multipart/form-data; boundary={}; boundary=other", kBoundary), 400,
       "Expected multipart metadata followed by an audio file."},
      {"boundary outside RFC 2046", multipart(m, audio), "multipart/form-data; boundary=\"a\\\"b\"", 400,
       "Expected multipart metadata followed by an audio file."},
      {"part headers over 16 KiB", padded_headers(16'385, metadata_json(m)) + part("audio", audio) + closing(), "",
       503, kStalled},
      {"bare metadata", part("metadata", base::json::to_text(m)) + part("audio", audio) + closing(), "", 400,
       "Expected version-one recording metadata."},
      {"byte_length above the maximum", multipart(big, audio), "", 413,
       "Recording exceeds QUILLO_MAX_UPLOAD_BYTES; raise the server storage limit or upload a smaller file."},
      {"byte_length 0", multipart(empty, audio), "", 400,
       "Upload requires nonempty completed/interrupted audio, a valid audio MIME and safe metadata within the "
       "configured byte limit."},
      {"second part misnamed", part("metadata", metadata_json(m)) + part("file", audio) + closing(), "", 503,
       kStalled},
      {"third part", multipart(m, audio).substr(0, multipart(m, audio).size() - closing().size()) +
                         part("extra", "x") + closing(), "", 503, kStalled},
      {"body ends inside the audio", part("metadata", metadata_json(m)) + "--" + std::string(kBoundary) +
                                         "\r\nContent-Disposition: form-data; name=\"audio\"\r\n\r\n" + audio,
       "", 503, kStalled},
      {"fewer bytes than declared", multipart(m, audio.substr(1)), "", 400,
       "Upload is incomplete; retry uploading the retained browser recording."},
      {"more bytes than declared", multipart(m, audio + "x"), "", 400,
       "Audio exceeds the declared byte length; upload was not committed."},
  };
  // Every answer is the same whether the body comes in one frame or in many small ones.
  for (std::size_t frame : {std::size_t{0}, std::size_t{997}}) {
    // Frames of 997 bytes spread a 16 KiB metadata part over about 17 frames, so the limits have
    // to hold across reads and not just within one.
    for (const auto& c : cases) {
      auto r = post_upload(c.body, c.content_type, frame);
      EXPECT_EQ(r.status, c.status) << c.what << ", frames of " << frame;
      EXPECT_EQ(message_of(r), c.message) << c.what << ", frames of " << frame;
      // Only retryable refusals tell the client when to come back: the stalled ones and a short body.
      EXPECT_EQ(r.headers.has("retry-after"), c.status == 503 || c.message.starts_with("Upload is incomplete"))
          << c.what;
      // The rows share one recording id, so this also notices anything stored by an earlier row.
      EXPECT_FALSE(stdfs::exists(store_->dir(m.id))) << c.what;
      EXPECT_FALSE(leftovers()) << c.what;
    }
    // Needs a new id in each round: the upload below is stored, and the same id in the second
    // round would be a conflict.
    auto fresh = metadata(100);
    auto fresh_padded = metadata_json(fresh);
    fresh_padded.insert(fresh_padded.size() - 1, std::string(16'384 - fresh_padded.size(), ' '));
    // The counterpart of the 16,385-byte row: the limit itself is still accepted. The same pair
    // exists for the part headers.
    auto exact = post_upload(part("metadata", fresh_padded) + part("audio", audio) + closing(), {}, frame);
    EXPECT_EQ(exact.status, 201) << "metadata of exactly 16,384 bytes: " << exact.body;
    auto headers = post_upload(padded_headers(16'384, metadata_json(metadata(100))) + part("audio", audio) + closing(),
                               {}, frame);
    EXPECT_EQ(headers.status, 201) << "part headers of exactly 16,384 bytes: " << headers.body;
  }
}

TEST_F(Routes, AnUploadThatStallsMidStreamIsAbandonedWithoutLeftovers) {
  auto m = metadata(100'000);
  ::http::BodyChannel channel(clock_);
  auto r = request("POST", "/api/v1/recordings");
  r.headers.add("content-type", fmt::format("multipart/form-data; boundary={}", kBoundary));
  r.body = channel.body();
  auto full = multipart(m, pattern(100'000));
  // Sends 50,000 bytes of a body of more than 100,000 and never finishes the channel, so the
  // handler has to stop in the middle of the audio.
  channel.send(full.substr(0, 50'000));
  Response answer;
  // The request blocks, so it runs on a thread of its own. That thread writes the answer, which is
  // read only after the join.
  std::jthread handler([&] { answer = send(std::move(r)); });
  // Waits until the handler is blocked on the fake clock. Advancing earlier could let it take its
  // deadline from the later time, and then nothing would wake it.
  ASSERT_TRUE(clock_->wait_for_waiters(1));
  EXPECT_TRUE(leftovers()) << "the partial folder exists while the audio streams";
  clock_->advance(std::chrono::seconds(30));
  handler.join();
  EXPECT_EQ(answer.status, 503);
  EXPECT_EQ(message_of(answer), kStalled);
  EXPECT_EQ(answer.headers.get("retry-after"), "30");
  EXPECT_FALSE(leftovers());
  // The abandoned upload leaves no record either, so the id is unknown and not merely without
  // audio.
  EXPECT_EQ(send(request("GET", path(m.id))).status, 404);
}

TEST_F(Routes, DeleteAsksTheJobStoreFirst) {
  auto m = metadata(10);
  ASSERT_EQ(post_upload(multipart(m, pattern(10))).status, 201);
  bool busy = true;
  // Assigned after the router was built, which works because services are resolved per request.
  // While busy it returns an error without calling remove, so nothing may be deleted.
  delete_recording_ = [&](const base::Uuid&, const std::function<Result<void>()>& remove) -> Result<void> {
    if (busy)
      return std::unexpected(transcription::failure(transcription::ErrorCode::idempotency_conflict,
                                         "Recording has queued or active transcription; wait for it to finish "
                                         "before deleting.",
                                         transcription::Retry::yes));
    return remove();
  };
  auto refused = send(request("DELETE", path(m.id)));
  EXPECT_EQ(refused.status, 409);
  EXPECT_EQ(refused.headers.get("retry-after"), "30");
  // The refusal has to leave the audio readable. Clearing busy then lets the same hook pass the
  // delete on.
  EXPECT_EQ(send(request("GET", path(m.id, "/audio"))).status, 200);
  busy = false;
  EXPECT_EQ(send(request("DELETE", path(m.id))).status, 204);
}

TEST_F(Routes, AudioStreamsIn4KiBChunksAndADeleteMeanwhileDoesNotCutIt) {
  auto m = metadata(10'000);
  auto audio = pattern(10'000);
  ASSERT_EQ(post_upload(multipart(m, audio)).status, 201);
  // Taken after the upload has been answered, as the baseline for the slot counts below.
  const auto slots = admission_->free_slots();

  // HEAD has to give the download's type and length without a stream, and so without keeping a
  // slot.
  auto head = send(request("HEAD", path(m.id, "/audio")));
  EXPECT_EQ(head.status, 200);
  EXPECT_EQ(head.headers.get("content-type"), "audio/webm");
  EXPECT_EQ(head.headers.get("content-length"), "10000");
  EXPECT_EQ(head.stream, nullptr);
  EXPECT_TRUE(head.body.empty());
  EXPECT_EQ(admission_->free_slots(), slots);

  auto download = send(request("GET", path(m.id, "/audio")));
  ASSERT_EQ(download.status, 200);
  ASSERT_NE(download.stream, nullptr);
  EXPECT_EQ(admission_->free_slots(), slots - 1) << "the download holds its request slot while it is read";
  std::vector<std::size_t> sizes;
  std::string got;
  // Reads a single chunk by hand, which leaves the download open with 4,096 of its 10,000 bytes
  // delivered when the delete arrives.
  auto first = download.stream->next(::http::kNoDeadline);
  ASSERT_TRUE(first.has_value() && first->has_value());
  sizes.push_back((*first)->data.size());
  got += (*first)->data;

  EXPECT_EQ(send(request("DELETE", path(m.id))).status, 204);
  // Makes sure the name is really gone, since otherwise the remaining reads would prove nothing.
  // An open file stays readable after its name is removed.
  ASSERT_FALSE(stdfs::exists(store_->dir(m.id) / "audio")) << "the delete removed the file's name";
  auto rest = ::http::drain(*download.stream, [&](std::string_view data) {
    sizes.push_back(data.size());
    got += data;
  });
  EXPECT_TRUE(rest.has_value());
  // 4,096 + 4,096 + 1,808 = 10,000: two full chunks and the rest, with no empty chunk after them.
  EXPECT_EQ(sizes, (std::vector<std::size_t>{4096, 4096, 1808}));
  EXPECT_TRUE(got == audio) << "the bytes sent differ from the upload";
  // Dropping the stream has to give the slot back, so the count returns to the baseline.
  download.stream.reset();
  EXPECT_EQ(admission_->free_slots(), slots);
}

// Twice the bound, so an answer that held the file whole could not pass; 1 GiB takes too long
// here for a test (the read calls alone cost seconds), so recordings_bench measures that size.
TEST_F(Routes, LongDownloadKeepsTheResidentSizeUnder64MiB) {
  constexpr std::uint64_t kLength = 128ull << 20;
  base::testing::TempDir source;
  auto recording = sparse_recording(*store_, source.path(), kLength);
  ASSERT_TRUE(recording.has_value());

  // Restarted after the recording has been made, so the memory used for that does not count
  // against the download.
  restart_peak_resident();
  auto download = send(request("GET", path(recording->metadata.id, "/audio")));
  ASSERT_EQ(download.status, 200);
  EXPECT_EQ(download.headers.get("content-length"), std::to_string(kLength));
  std::uint64_t offset = 0, mismatched = 0;
  // Compares each chunk with the expected bytes at its offset and then lets it go. Collecting the
  // body would itself take 128 MiB and break the bound being tested.
  auto read = ::http::drain(*::http::take_body(download), [&](std::string_view data) {
    if (data != recording->bytes(offset, data.size())) ++mismatched;
    offset += data.size();
  });
  const std::uint64_t peak = peak_resident_kib();
  ASSERT_TRUE(read.has_value()) << read.error().message;
  EXPECT_EQ(offset, kLength);
  EXPECT_EQ(mismatched, 0u) << "chunks that differ from the file";
  // A reading of 0 would satisfy the upper bound without having measured anything.
  EXPECT_GT(peak, 0u);
  EXPECT_LT(peak, 64u * 1024) << "peak resident KiB while downloading";
}

// Adds the three resumable calls to the base fixture. Header values are passed as plain strings so
// that tests can send malformed ones.
class Resumable : public Routes {
 protected:
  // The id in the path is separate from the one inside the identity, so that a test can make them
  // disagree.
  Response start(const resume::Identity& identity, const base::Uuid& id) {
    auto r = request("POST", path(id, "/upload"), transcription::envelope_text(identity));
    r.headers.add("content-type", "application/json");
    return send(std::move(r));
  }
  Response chunk(const base::Uuid& id, std::string session, std::string offset, std::string bytes) {
    auto r = request("PATCH", path(id, "/upload"), std::move(bytes));
    r.headers.add("upload-session", std::move(session));
    r.headers.add("upload-offset", std::move(offset));
    return send(std::move(r));
  }
  Response finish(const base::Uuid& id, std::string session) {
    auto r = request("POST", path(id, "/upload/finish"));
    r.headers.add("upload-session", std::move(session));
    return send(std::move(r));
  }
  static resume::Checkpoint checkpoint(const Response& r) {
    // Throws when the body is not a checkpoint envelope, so the status should be asserted before
    // calling this.
    return base::json::read<transcription::Envelope<resume::Checkpoint>>(r.body).value().data;
  }
};

TEST_F(Resumable, OffsetHeaderFormsAndChunkSizes) {
  const std::size_t mib = 1'048'576;
  // Comes to 2,097,162 bytes: two chunks of the largest allowed size and a last one of 10 bytes.
  auto audio = pattern(2 * mib + 10);
  resume::Identity identity{metadata(audio.size()), base::sha256_hex(audio)};
  const auto& id = identity.metadata.id;
  auto started = start(identity, id);
  ASSERT_EQ(started.status, 200) << started.body;
  auto session = checkpoint(started).session_id.to_string();

  // A minus sign, a hex prefix, an empty value, a leading blank and 2^64, one more than 64 bits
  // can hold. Each is answered as a checkpoint conflict and not as a malformed request, while a
  // plus sign is accepted below.
  for (auto offset : {"-0", "0x10", "", " 0", "18446744073709551616"}) {
    auto r = chunk(id, session, offset, "x");
    EXPECT_EQ(r.status, 409) << "offset '" << offset << "'";
    EXPECT_EQ(message_of(r), kConflict);
  }
  EXPECT_EQ(chunk(id, "not-a-session", "0", "x").status, 409);
  // One byte over the chunk limit, and then an empty chunk: both ends of the allowed range are
  // refused.
  EXPECT_EQ(message_of(chunk(id, session, "+0", audio.substr(0, mib + 1))), "Upload chunks must contain 1 byte to 1 MiB.");
  EXPECT_EQ(chunk(id, session, "0", "").status, 400);

  // Still starts at offset 0, which shows that none of the refused chunks moved the checkpoint.
  auto first = chunk(id, session, "+0", audio.substr(0, mib));
  ASSERT_EQ(first.status, 200) << first.body;
  EXPECT_EQ(checkpoint(first).offset, mib);
  auto second = chunk(id, session, std::to_string(mib), audio.substr(mib, mib));
  ASSERT_EQ(second.status, 200);
  // Eleven bytes at offset 2,097,152 would end one past the declared length. The whole chunk is
  // refused, and the right 10 bytes are then accepted at the same offset.
  EXPECT_EQ(chunk(id, session, std::to_string(2 * mib), audio.substr(2 * mib) + "x").status, 409);
  ASSERT_EQ(chunk(id, session, std::to_string(2 * mib), audio.substr(2 * mib)).status, 200);

  auto done = finish(id, session);
  ASSERT_EQ(done.status, 200) << done.body;
  EXPECT_TRUE(checkpoint(done).saved);
  // The finished checkpoint keeps the full length as its offset, so a client can see that all
  // bytes arrived.
  EXPECT_EQ(checkpoint(done).offset, audio.size());
  auto download = send(request("GET", path(id, "/audio")));
  EXPECT_TRUE(body_of(download) == audio);
}

TEST_F(Resumable, StartRefusals) {
  resume::Identity identity{metadata(10), base::sha256_hex("0123456789")};
  // The path names another recording than the identity does, which counts as a conflict.
  auto other = start(identity, base::Uuid::v4());
  EXPECT_EQ(other.status, 409);
  EXPECT_EQ(message_of(other), kConflict);
  auto upper = identity;
  // Only the letters of the digest change, so it still denotes the same hash and is refused for
  // its case alone.
  for (auto& c : upper.sha256) c = static_cast<char>(std::toupper(c));
  auto refused = start(upper, identity.metadata.id);
  EXPECT_EQ(refused.status, 400);
  EXPECT_EQ(message_of(refused), "Upload requires a lowercase SHA-256 source digest.");
  EXPECT_EQ(send(request("POST", "/api/v1/recordings/nope/upload")).status, 400);
  // The body is valid but has no content type, so the 415 must come from the missing header.
  auto text = request("POST", path(identity.metadata.id, "/upload"), transcription::envelope_text(identity));
  EXPECT_EQ(send(std::move(text)).status, 415);
  // A proper envelope with empty data: it parses as JSON but lacks the required fields, which is a
  // 422 and not a 400.
  auto shape = request("POST", path(identity.metadata.id, "/upload"), R"({"api_version":"1","data":{}})");
  shape.headers.add("content-type", "application/json");
  EXPECT_EQ(send(std::move(shape)).status, 422);
  // A refused start must not have created a partial upload.
  EXPECT_FALSE(leftovers());
}

}  // namespace
}  // namespace recordings
