/*
 * Turns an endpoint listing into Host records: a wrong outer shape rejects the whole body, while a
 * bad element costs only itself or one optional field.
 */
#include "apps/api/cleanup/custom/hosts.h"

#include "apps/api/cleanup/custom/rules.h"
#include "base/json/document.h"

namespace cleanup::custom {

std::optional<std::vector<Host>> parse_endpoints(std::string_view body) {
  auto value = base::json::parse_value(body);
  if (!value || !value->is_object()) return std::nullopt;
  auto data = value->find("data");
  if (data == value->end() || !data->is_object()) return std::nullopt;
  auto endpoints = data->find("endpoints");
  if (endpoints == data->end() || !endpoints->is_array()) return std::nullopt;
  std::vector<Host> hosts;
  for (const auto& element : *endpoints) {
    // The cap counts accepted hosts, so skipped elements use up no place.
    if (hosts.size() == kMaxListedHosts) break;
    if (!element.is_object()) continue;
    auto tag = element.find("tag");
    // The string check must precede get_ref, which needs a string value.
    if (tag == element.end() || !tag->is_string() || !host_tag(tag->get_ref<const std::string&>())) continue;
    Host host;
    host.tag = tag->get<std::string>();
    auto name = element.find("provider_name");
    host.name = name != element.end() && name->is_string() ? name->get<std::string>() : host.tag;
    auto uptime = element.find("uptime_last_30m");
    if (uptime != element.end() && uptime->is_number()) host.uptime = uptime->get<double>();
    auto quantization = element.find("quantization");
    // "unknown" leaves the field empty, just as an absent value does.
    if (quantization != element.end() && quantization->is_string() && *quantization != "unknown")
      host.quantization = quantization->get<std::string>();
    hosts.push_back(std::move(host));
  }
  // An empty array yields an empty vector, distinct from the none of a malformed body.
  return hosts;
}

}  // namespace cleanup::custom
