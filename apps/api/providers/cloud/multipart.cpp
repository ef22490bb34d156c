/*
 * Builds the text around a streamed file as two strings that share one boundary, so a sender can
 * write the first, then the file's bytes, then the second, without holding the file in memory.
 */
#include "apps/api/providers/cloud/multipart.h"

#include "base/uuid.h"

namespace providers::cloud::multipart {

namespace {

void text_part(std::string& out, const std::string& boundary, const std::string& name, const std::string& value) {
  out += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + name + "\"\r\n\r\n" + value + "\r\n";
}

}  // namespace

Form around_file(const Fields& before, const std::string& filename, const std::string& mime, const Fields& after) {
  Form form;
  auto id = base::Uuid::v4().to_string();
  std::erase(id, '-');
  // 7 characters, 32 hex digits of one UUID and 8 of another make 47, within the 70 that multipart
  // allows for a boundary.
  form.boundary = "quillo-" + id + base::Uuid::v4().to_string().substr(0, 8);
  for (const auto& [name, value] : before) text_part(form.before_file, form.boundary, name, value);
  form.before_file += "--" + form.boundary + "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"" +
                      filename + "\"\r\nContent-Type: " + mime + "\r\n\r\n";
  // This line break ends the file's content, so it is needed even when `after` is empty.
  form.after_file = "\r\n";
  for (const auto& [name, value] : after) text_part(form.after_file, form.boundary, name, value);
  form.after_file += "--" + form.boundary + "--\r\n";
  return form;
}

}  // namespace providers::cloud::multipart
