/*
 * Translates between the desktop's deletion types and the JSON and URLs of the account service and
 * Firestore. request writes an operation as a body and action_of reads such a body back, so a
 * change to the scope or effect in one must be matched in the other. Answers are read through
 * lookups that give null for an absent or wrongly typed member, which callers turn into an empty
 * result or a Failure.
 */
#include "apps/desktop/account/cleanup/protocol.h"

#include <array>

#include "base/http/url.h"

namespace account::cleanup {
namespace {

using Value = base::json::Value;
using lifecycle::Category;

// Accepts a value of any type, so lookups can be chained on unchecked answers. The pointer refers
// into the object and is valid only while that lives unchanged.
const Value* member(const Value& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  const auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

const std::string* text_at(const Value& object, std::string_view key) {
  const Value* v = member(object, key);
  return v && v->is_string() ? v->get_ptr<const std::string*>() : nullptr;
}

// Sets the order in which request writes categories. A category missing here would be left out of
// requests without an error.
constexpr std::array<Category, 3> kAll = {Category::settings, Category::dictionary, Category::transcripts};

}  // namespace

std::optional<std::string> checked_base(std::string_view text) {
  std::string base(text);
  while (!base.empty() && base.back() == '/') base.pop_back();
  const auto url = base::http::parse_url(base);
  if (!url || !url->user.empty() || url->password || url->query || url->fragment) return std::nullopt;
  // The parser may drop an empty "?" or "#"; the text itself decides.
  if (base.find_first_of("?#") != std::string::npos) return std::nullopt;
  if (url->scheme == "https" || (url->scheme == "http" && base::http::is_loopback_host(url->host))) return base;
  return std::nullopt;
}

Value revocation_body(const std::string& uid) { return Value{{"schema_version", 1}, {"uid", uid}}; }

std::optional<Value> request(const Op& op, std::uint64_t account_epoch, std::uint64_t consent_revision) {
  Value scope;
  std::string effect = "cloud_only";
  if (const auto* cloud = std::get_if<action::DeleteCloud>(&op.action)) {
    Value words = Value::array();
    // Walking the fixed list instead of the caller's removes duplicates too: transcripts,
    // settings, settings becomes settings, transcripts.
    for (Category c : kAll)
      if (std::find(cloud->categories.begin(), cloud->categories.end(), c) != cloud->categories.end())
        words.push_back(std::string(base::json::enum_text(c)));
    if (words.empty()) return std::nullopt;
    scope = Value{{"kind", "categories"}, {"categories", std::move(words)}};
    if (cloud->everywhere) effect = "everywhere";
  } else if (std::holds_alternative<action::DeleteAccount>(op.action)) {
    scope = Value{{"kind", "account"}};
  } else {
    return std::nullopt;
  }
  return Value{{"schema_version", 1},
               {"uid", op.key.uid},
               {"account_epoch", account_epoch},
               {"operation_id", op.operation_id.to_string()},
               {"expected_consent_revision", consent_revision},
               {"scope", std::move(scope)},
               {"effect", std::move(effect)}};
}

std::optional<Action> action_of(const Value& request) {
  const Value* scope = member(request, "scope");
  if (!scope) return std::nullopt;
  const std::string* kind = text_at(*scope, "kind");
  if (!kind) return std::nullopt;
  if (*kind == "account") return action::DeleteAccount{};
  if (*kind != "categories") return std::nullopt;
  const Value* list = member(*scope, "categories");
  if (!list || !list->is_array()) return std::nullopt;
  action::DeleteCloud cloud;
  for (const auto& word : *list) {
    auto category = base::json::from_value<Category>(word);
    // One unreadable word rejects the whole request, so a stored deletion is never narrowed to the
    // categories that happen to be known.
    if (!word.is_string() || !category) return std::nullopt;
    cloud.categories.push_back(*category);
  }
  const std::string* effect = text_at(request, "effect");
  // A missing or unknown effect reads as cloud only, the narrower deletion.
  cloud.everywhere = effect && *effect == "everywhere";
  return cloud;
}

std::optional<std::uint64_t> integer(const Value& value) {
  const std::string* text = text_at(value, "integerValue");
  if (!text) return std::nullopt;
  std::string_view digits = *text;
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  std::uint64_t n = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto d = static_cast<std::uint64_t>(c - '0');
    // Tested before multiplying, so n cannot wrap. With n at 1844674407370955161, a next digit of
    // 5 passes and gives the largest 64-bit value, while 6 lowers the bound to 1844674407370955160
    // and is refused.
    if (n > (UINT64_MAX - d) / 10) return std::nullopt;
    n = n * 10 + d;
  }
  return n;
}

std::optional<Progress> receipt_state(const Value& receipt) {
  const std::string* state = text_at(receipt, "state");
  if (!state) return std::nullopt;
  if (*state == "pending") return Progress::pending;
  if (*state == "running") return Progress::running;
  if (*state == "failed_retryable") return Progress::failed_retryable;
  if (*state == "completed") return Progress::completed;
  return std::nullopt;
}

Failure failure(int status, const Value& body) {
  struct Word {
    std::string_view text;
    Failure failure;
  };
  static constexpr std::array<Word, 11> kWords = {{
      {"not_owner", Failure::refused},
      {"not_found", Failure::refused},
      {"invalid_request", Failure::refused},
      {"stale_epoch", Failure::stale},
      {"stale_consent", Failure::stale},
      {"idempotency_conflict", Failure::stale},
      {"unavailable", Failure::unavailable},
      {"rate_limited", Failure::rate_limited},
      {"reauth_required", Failure::reauth_required},
      {"unauthenticated", Failure::reauth_required},
      {"account_unavailable", Failure::account_unavailable},
  }};
  // A known error word outranks the status: a 500 that says "not_owner" is refused, not
  // unavailable.
  if (const std::string* error = text_at(body, "error"))
    for (const auto& w : kWords)
      if (w.text == *error) return w.failure;
  // A bare 429 counts as unavailable; rate_limited comes only from the error word.
  return status == 429 || status >= 500 ? Failure::unavailable : Failure::invalid_response;
}

// A "/" becomes "%2F", so a project or user id cannot add a path segment of its own.
std::string path_segment(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  static constexpr std::string_view kKept = "-._~!$&'()*+,;=:@";
  std::string out;
  // The bytes must be unsigned: a negative char would give a negative index into kHex. Byte 0xC3
  // is written "%C3", from 12 and 3.
  for (unsigned char c : text) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
        kKept.find(static_cast<char>(c)) != std::string_view::npos) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out;
}

std::string document_url(std::string_view firestore, const AccountKey& key) {
  std::string url(firestore);
  for (std::string_view segment :
       {std::string_view("projects"), std::string_view(key.project_id), std::string_view("databases"),
        std::string_view("(default)"), std::string_view("documents"), std::string_view("users"),
        std::string_view(key.uid)}) {
    // The parentheses of "(default)" are among the kept characters, so that segment goes out
    // unchanged.
    url.push_back('/');
    url += path_segment(segment);
  }
  return url;
}

std::expected<AccountDocument, Failure> account_document(int status, const Value& body) {
  if (status == 404) return AccountDocument{};
  if (status == 401 || status == 403) return std::unexpected(Failure::reauth_required);
  if (status == 429 || status >= 500) return std::unexpected(Failure::unavailable);
  if (status != 200) return std::unexpected(Failure::invalid_response);
  const Value* fields = member(body, "fields");
  const Value* state = fields ? member(*fields, "account_state") : nullptr;
  const std::string* active = state ? text_at(*state, "stringValue") : nullptr;
  // Checked before the numbers, so an inactive account is reported as such even when they are
  // missing. Passing it also proves that fields is not null, which the lines below rely on.
  if (!active || *active != "active") return std::unexpected(Failure::account_unavailable);
  const Value* epoch_value = member(*fields, "account_epoch");
  std::optional<std::uint64_t> epoch = epoch_value ? integer(*epoch_value) : std::nullopt;
  std::optional<std::uint64_t> revision;
  // The revision sits at consent.mapValue.fields.revision; a gap at any level leaves it empty, and
  // the answer is then invalid_response, not the default of 1.
  if (const Value* consent = member(*fields, "consent"))
    if (const Value* map = member(*consent, "mapValue"))
      if (const Value* inner = member(*map, "fields"))
        if (const Value* r = member(*inner, "revision")) revision = integer(*r);
  if (!epoch || !revision) return std::unexpected(Failure::invalid_response);
  return AccountDocument{*epoch, *revision};
}

}  // namespace account::cleanup
