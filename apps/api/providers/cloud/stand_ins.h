// Loopback stand-ins for the three cloud speech services, for tests. Each speaks the service's
// documented wire format for the requests the adapters make, checks what the client must send
// (credential header, multipart part order, sorted compact JSON, base64 audio, the resumable
// upload protocol) and records every departure from it in `problems()`. Each also answers the key
// test's model list: 200 to its own key, 401 to any other. A test scripts failures
// by queueing replies for the transcription request (errors, rate limits, stalls, oversize
// bodies) and, for Gemini, by failing upload chunks.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/sha256.h"
#include "base/testing/http_server.h"

namespace providers::cloud::testing {

// One part of a multipart body: its name and either its text or, for the file, its file name,
// content type and size.
struct Part {
  std::string name;
  std::string value;
  std::string filename;
  std::string content_type;
  std::uint64_t size = 0;
};

class StandIn {
 public:
  enum class Service { openai, gemini, xai };

  // `kept_body_bytes`: how much of each request body the server keeps for checking (bodies are
  // counted and hashed whole regardless).
  StandIn(Service service, std::string key, std::string transcript, std::size_t kept_body_bytes = 24 << 20);

  // The adapter's base URL: the server's origin and the service's version path.
  std::string base_url() const;
  base::testing::HttpServer& server() { return server_; }

  // Answers the next transcription requests with these replies instead of the transcript.
  void queue(base::testing::Reply reply);
  // Departures from the protocol seen so far.
  std::vector<std::string> problems() const;
  // Multipart parts of the last transcription request (OpenAI, xAI).
  std::vector<Part> last_parts() const;
  // The last generateContent body (Gemini).
  std::string last_json() const;
  // The audio the last request carried (inline base64 decoded, or the file's bytes' SHA-256 for
  // uploads, as lower-case hex).
  std::string last_audio_sha256() const;

  // Gemini file store: answer upload chunks from this (0-based) number on with 503, once each;
  // the state of every stored file and of later ones; the SHA-256 to report as sha256Hash (base64), if any.
  void fail_chunks_from(int chunk);
  void set_file_state(std::string state);
  void set_file_sha256(std::optional<std::string> base64);
  // Counts of upload-protocol requests by command ("start", "query", "upload", "finalize") and of
  // file GETs.
  int count(const std::string& what) const;
  // Offsets of the upload chunks received, in order.
  std::vector<std::uint64_t> chunk_offsets() const;

  static base::testing::Reply json(int status, std::string body);

 private:
  base::testing::Reply transcription(const base::testing::ReceivedRequest& request);
  base::testing::Reply upload(const base::testing::ReceivedRequest& request);
  void problem(std::string text);
  bool authorized(const base::testing::ReceivedRequest& request);

  Service service_;
  std::string key_;
  std::string transcript_;
  mutable std::mutex mutex_;
  std::deque<base::testing::Reply> queued_;
  std::vector<std::string> problems_;
  std::vector<Part> last_parts_;
  std::string last_json_;
  std::string last_audio_sha256_;
  // Gemini file store.
  struct Session {
    std::uint64_t length = 0;
    std::uint64_t received = 0;
    std::string name;
    std::shared_ptr<base::Sha256> hash;
  };
  std::map<std::string, Session> sessions_;
  std::map<std::string, std::string> file_states_;  // name -> state
  std::map<std::string, std::string> file_sha256_;  // name -> hex SHA-256 of its bytes (from the test)
  int fail_from_ = -1;
  int chunks_seen_ = 0;
  std::string file_state_ = "ACTIVE";
  std::optional<std::string> file_sha256_base64_;
  std::map<std::string, int> counts_;
  std::vector<std::uint64_t> offsets_;
  int next_session_ = 0;
  base::testing::HttpServer server_;
};

}  // namespace providers::cloud::testing
