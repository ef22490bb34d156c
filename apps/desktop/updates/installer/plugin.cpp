/*
 * Turns an already fetched feed into an optional Update and checks an artifact's bytes against the
 * signature that Update carries. pending_update has three outcomes: an error sentence for a
 * malformed feed, an empty optional when there is nothing newer, and a filled Update otherwise.
 * signature_holds later takes that Update together with the downloaded bytes and folds each
 * decoding or parsing failure into false.
 */
#include "apps/desktop/updates/installer/plugin.h"

#include "apps/desktop/updates/security/envelope.h"
#include "apps/desktop/updates/security/minisign.h"
#include "apps/desktop/updates/security/version.h"

namespace updater {

std::expected<std::optional<Update>, std::string> pending_update(const base::json::Value& feed, std::string_view target,
                                                                 std::string_view running) {
  if (!feed.is_object()) return std::unexpected("The update feed is not a JSON object.");
  auto version = feed.find("version");
  // Presence and type are tested together before the value is read as a string; the lookups below
  // follow the same pattern.
  if (version == feed.end() || !version->is_string()) return std::unexpected("The update feed has no version.");
  auto offered = update_security::parse_version(version->get_ref<const std::string&>());
  if (!offered) return std::unexpected("The update feed's version is not a semantic version.");
  auto current = update_security::parse_version(running);
  if (!current) return std::unexpected("The running version is not a semantic version.");
  auto platforms = feed.find("platforms");
  if (platforms == feed.end() || !platforms->is_object()) return std::unexpected("The update feed has no platforms.");
  auto entry = platforms->find(std::string(target));
  if (entry == platforms->end() || !entry->is_object())
    return std::unexpected("The update feed has no entry for this platform.");
  auto signature = entry->find("signature");
  auto url = entry->find("url");
  if (signature == entry->end() || !signature->is_string() || url == entry->end() || !url->is_string())
    return std::unexpected("The update feed's platform entry needs a url and a signature.");
  // Compared only after the platform entry has been checked, so a malformed entry is an error even
  // when the feed is not newer. Equal versions compare as 0 and give no update: 2.0.0 offered to a
  // running 2.0.0 returns the empty optional.
  if (update_security::compare(*offered, *current) <= 0) return std::optional<Update>{};
  Update update{version->get<std::string>(), std::nullopt, std::string(running), signature->get<std::string>()};
  // Notes are optional: when absent or not a string they stay empty and the update is still
  // offered.
  if (auto notes = feed.find("notes"); notes != feed.end() && notes->is_string()) update.notes = notes->get<std::string>();
  return std::optional<Update>(std::move(update));
}

bool signature_holds(const Update& update, std::string_view bytes, std::string_view trust_key) {
  auto key_text = update_security::carried_text(trust_key);
  auto key = key_text ? update_security::minisign::parse_public_key(*key_text) : std::nullopt;
  auto signature_text = update_security::carried_text(update.signature);
  auto signature = signature_text ? update_security::minisign::parse_signature(*signature_text) : std::nullopt;
  // The order of the operands matters: both optionals are tested before they are dereferenced.
  return key && signature && update_security::minisign::verify(*key, *signature, bytes);
}

}  // namespace updater
