// The one entry point for the pages' IPC calls. The trust check comes first, before any argument
// is read; then the command is found by its exact name, its arguments are decoded by the table and
// its operation runs on the main thread or as a task on the shared runtime. Every call is answered
// exactly once. invoke() runs on the main thread; task commands answer from the runtime.
#pragma once

#include <expected>
#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "apps/desktop/ipc/security.h"
#include "base/json/document.h"
#include "base/runtime/thread_pool.h"

namespace shell {

// An operation's answer: its JSON value (null for none), or one sentence.
using Answer = std::expected<base::json::Value, std::string>;
using Operation = std::function<Answer(const security::Caller& caller, const base::json::Value& args)>;
using Operations = std::map<std::string, Operation, std::less<>>;

class Dispatcher {
 public:
  using Reply = std::move_only_function<void(Answer)>;

  // Commands without an operation answer the "not available yet" refusal after their window
  // check. `runtime` runs task commands.
  Dispatcher(Operations operations, std::shared_ptr<base::runtime::ThreadPool> runtime);

  void invoke(security::Caller caller, std::string_view command, std::string args_json, Reply reply) const;

 private:
  Operations operations_;
  std::shared_ptr<base::runtime::ThreadPool> runtime_;
};

// The refusal of a command whose owner is not built yet.
std::string not_available(std::string_view command);

}  // namespace shell
