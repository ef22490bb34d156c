// Reading the feed and the artifact over HTTPS: a client that never follows a redirect and keeps
// three deadlines (15 s to connect, 30 s of silence on a read, 900 s for a whole request), and a
// read into memory held to a byte limit both before the body (its declared length) and while it
// arrives, cancellable at any time. HTTP and transport failures become sentences for the user.
// Blocks for the transfer; any thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "apps/desktop/updates/security/address.h"
#include "apps/desktop/updates/security/sentences.h"
#include "base/http/client.h"

namespace update_security {

inline constexpr std::string_view kTooLarge = "Update response exceeds its byte limit.";
inline constexpr std::string_view kInterrupted = "Update transfer interrupted.";
inline constexpr std::string_view kNoMemory = "Not enough memory to stage the update.";

// How update requests reach the network. Release builds use the defaults; tests shorten the
// deadlines, trust their own server's certificate and route the update host to it, so the
// address rules still see the real host.
struct Transport {
  std::chrono::milliseconds connect_timeout{std::chrono::seconds(15)};
  std::chrono::milliseconds read_timeout{std::chrono::seconds(30)};
  std::chrono::milliseconds total_timeout{std::chrono::seconds(900)};
  std::filesystem::path ca_file;          // empty: the system's trust store
  std::vector<std::string> connect_to;    // libcurl connect-to entries; empty: none
};

struct Client {
  std::shared_ptr<base::http::Client> http;
  std::vector<std::string> connect_to;
};

// A client for one check or one download; the authentication sentence when none can be built.
Result<Client> client(const Transport& transport = {});

// The sentence for an answer other than 200.
std::string response_error(std::uint16_t status);
// The sentence for a request that failed before any answer arrived. `host` is the update host the
// sentence names.
std::string connection_error(const base::http::Error& error, std::string_view host);

// Why a fetch gave no bytes: a sentence, or cancelled by its token (no sentence).
struct FetchError {
  bool cancelled = false;
  std::string sentence;
};

// Called after every chunk of an artifact with the bytes received so far.
using Progress = std::function<void(std::uint64_t received)>;

// GET `address` into memory, at most `limit` bytes; a body of exactly `limit` is accepted.
std::expected<std::string, FetchError> fetch(const Client& client, const Address& address, std::uint64_t limit,
                                             std::stop_token stop, const Progress& progress = {});

}  // namespace update_security
