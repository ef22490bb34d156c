/*
 * Keeps the model list in memory in step with its file and caches host lists fetched from
 * OpenRouter. An empty optional marks a list not yet usable: reads then go back to the file until
 * one load succeeds, and later reads copy from memory. A save passes the rules, then needs a
 * usable current list, then writes the file, then updates memory. Where both are needed, the save
 * lock is taken before the list lock.
 */
#include "apps/api/cleanup/custom/store.h"

#include <cerrno>

#include <fmt/format.h>

#include "apps/api/cleanup/custom/hosts.h"
#include "apps/api/cleanup/custom/rules.h"
#include "apps/api/cleanup/failure/failure.h"
#include "apps/api/private_files/private_files.h"
#include "apps/api/transcription/envelope.h"
#include "base/fs/read.h"
#include "base/http/client.h"
#include "base/log/log.h"
#include "base/result.h"

namespace cleanup::custom {
namespace {

using transcription::ErrorCode;
using transcription::Result;
using transcription::Retry;

constexpr auto kCacheAge = std::chrono::seconds(600);
constexpr auto kHostsTimeout = std::chrono::seconds(10);

transcription::ApiError hosts_unreadable() {
  return cleanup::failure(ErrorCode::provider_unavailable,
                 "OpenRouter's host list could not be read. The model still works with automatic routing.", Retry::yes);
}

// The stored list; empty when the file is missing; the error (cause logged) when it is unusable.
Result<std::vector<CustomModel>> load(const std::optional<std::filesystem::path>& path) {
  if (!path) return std::vector<CustomModel>{};
  auto bytes = base::fs::read_file(*path);
  if (!bytes) {
    // A missing parent folder gives ENOENT too, so a first run starts empty. Other errors, such as
    // a denied permission, are reported.
    if (bytes.error().code == ENOENT) return std::vector<CustomModel>{};
    base::fs::log_cause("reading the custom text models", bytes.error());
    return std::unexpected(unusable_error());
  }
  auto envelope = base::json::read<transcription::Envelope<std::vector<CustomModel>>>(*bytes);
  if (!envelope) {
    private_files::log_unparsable(*path, envelope.error());
    return std::unexpected(unusable_error());
  }
  // The file can be edited by hand, so it must pass the same rules as a save.
  if (auto rules = check(envelope->data); !rules) {
    base::log::warning(fmt::format("custom text models in {} break a rule: {}", path->string(), rules.error().message));
    return std::unexpected(unusable_error());
  }
  return std::move(envelope->data);
}

}  // namespace

transcription::ApiError unusable_error() {
  return cleanup::failure(ErrorCode::storage_failed,
                 "The custom text models file cannot be read and was left unchanged; fix or remove "
                 "text-models.json, then try again.",
                 Retry::yes);
}

CustomModels::CustomModels(StoreOptions options) : options_(std::move(options)) {}

std::shared_ptr<CustomModels> CustomModels::open(StoreOptions options) {
  auto store = std::shared_ptr<CustomModels>(new CustomModels(std::move(options)));
  auto loaded = load(store->options_.path);
  // On failure the optional stays empty, which is what makes later calls read the file again.
  if (loaded) store->models_ = std::move(*loaded);
  return store;
}

// Looks at memory again because another thread may have loaded the list while the caller waited
// for the save lock. It does not take that lock itself: the mutex is not recursive and both
// callers already hold it.
Result<std::vector<CustomModel>> CustomModels::settle() const {
  {
    std::shared_lock read(list_lock_);
    if (models_) return *models_;
  }
  // Read with the list lock released. The caller's save lock keeps a save from slipping in between
  // this read and the assignment below.
  auto loaded = TRY(load(options_.path));
  std::unique_lock write(list_lock_);
  models_ = loaded;
  return loaded;
}

Result<std::vector<CustomModel>> CustomModels::list() const {
  {
    // The block ends this lock before the save lock is requested. Holding it while waiting could
    // deadlock with a save that waits to write the list.
    std::shared_lock read(list_lock_);
    if (models_) return *models_;
  }
  std::lock_guard serial(saving_);
  return settle();
}

std::vector<CustomModel> CustomModels::models() const {
  auto current = list();
  return current ? std::move(*current) : std::vector<CustomModel>{};
}

std::optional<CustomModel> CustomModels::find(const transcription::ModelSelection& selection) const {
  for (auto& model : models())
    if (model.provider == selection.provider && model.model == selection.model) return std::move(model);
  return std::nullopt;
}

Result<std::vector<CustomModel>> CustomModels::save(std::vector<CustomModel> models) {
  // Comes first, so a list that breaks a rule gets that rule's message even when there is no path
  // or the file is unusable.
  TRY(check(models));
  if (!options_.path)
    return std::unexpected(cleanup::failure(ErrorCode::invalid_request,
                                   "Custom text models need a writable Pellwick Ziduvid data directory.", Retry::no));
  std::lock_guard serial(saving_);
  // An unusable file is never overwritten: the user's entries in it may be recoverable by hand.
  TRY(settle());
  // The folder may not exist before the first save.
  TRY(private_files::private_dir(options_.path->parent_path()));
  TRY(private_files::write_json(*options_.path, transcription::wrap(models)));
  std::unique_lock write(list_lock_);
  models_ = models;
  return models;
}

Result<std::vector<Host>> CustomModels::hosts(std::string_view model_id) {
  // The id becomes part of a URL path, so this also keeps out "..", "?", "#" and "%".
  if (!well_formed(transcription::ProviderId::openrouter, model_id))
    return std::unexpected(
        cleanup::failure(ErrorCode::invalid_request, "Hosts are listed for OpenRouter model IDs.", Retry::no));
  {
    std::lock_guard lock(cache_lock_);
    auto it = cache_.find(model_id);
    // An entry 599 seconds old is still served; at 600 it is fetched again.
    if (it != cache_.end() && options_.clock->now() - it->second.first < kCacheAge) return it->second.second;
  }
  // Not under the cache lock: two requests for one model may both fetch, and the later one wins.
  auto fetched = TRY(fetch_hosts(model_id));
  std::lock_guard lock(cache_lock_);
  // The clock is read after the fetch, so the age counts from the answer's arrival. A failed fetch
  // has already returned and leaves the cache as it was.
  cache_.insert_or_assign(std::string(model_id), std::pair{options_.clock->now(), fetched});
  return fetched;
}

Result<std::vector<Host>> CustomModels::fetch_hosts(std::string_view model_id) const {
  base::http::ClientOptions client_options;
  client_options.connect_timeout = kHostsTimeout;
  client_options.total_timeout = kHostsTimeout;
  auto client = base::http::Client::create(client_options);
  if (!client) return std::unexpected(hosts_unreadable());
  base::http::Request request;
  request.url = options_.openrouter_base + "/models/" + std::string(model_id) + "/endpoints";
  auto answer = (*client)->send(request);
  // The first test guards the others: without an answer there is no status to read.
  if (!answer || answer->status < 200 || answer->status > 299) return std::unexpected(hosts_unreadable());
  auto parsed = parse_endpoints(answer->body);
  if (!parsed) return std::unexpected(hosts_unreadable());
  return std::move(*parsed);
}

}  // namespace cleanup::custom
