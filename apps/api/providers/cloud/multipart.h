// A multipart/form-data request body around one file part, for the OpenAI and xAI requests: text
// parts before and after the file, the file streamed from the upload. No I/O of its own.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace providers::cloud::multipart {

struct Form {
  std::string boundary;
  std::string before_file;  // every part before the file, and the file part's head
  std::string after_file;   // the file part's end, every later part and the closing delimiter

  std::string content_type() const { return "multipart/form-data; boundary=" + boundary; }
};

using Fields = std::vector<std::pair<std::string, std::string>>;

// `before` and `after` are the text parts around the file, in order; the file part is named
// "file" with `filename` and `mime`. The boundary is random, so it cannot occur in the audio by
// more than chance.
Form around_file(const Fields& before, const std::string& filename, const std::string& mime, const Fields& after);

}  // namespace providers::cloud::multipart
