// What job cleanup asks of the text-model client: format a transcript's spans. Blocks like
// `Processor::generate` (see processor.h for why, and what `stop` does). Any thread.
#pragma once

#include <stop_token>
#include <string>
#include <vector>

#include "apps/api/transcription/error.h"
#include "apps/api/transcription/request.h"

namespace cleanup {

class TextProvider {
 public:
  virtual ~TextProvider() = default;
  // The formatted spans as the model returned them. Their number is not compared with the input's:
  // the caller judges the reply.
  virtual transcription::Result<std::vector<std::string>> clean(const transcription::ModelSelection& selection,
                                                                const std::vector<std::string>& spans,
                                                                std::stop_token stop = {}) = 0;
};

}  // namespace cleanup
