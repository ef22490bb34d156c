#include "apps/desktop/ipc/dispatch.h"

#include <fmt/format.h>

#include "apps/desktop/ipc/arguments.h"
#include "apps/desktop/ipc/commands.h"
#include "base/result.h"
#include "base/runtime/firewall.h"

namespace shell {
namespace {

Answer run(const Operations& operations, const commands::Command& command, const security::Caller& caller,
           const std::string& args_json, std::stop_token stop = {}) {
  auto args = arguments::decode(command, args_json);
  if (!args) return std::unexpected(std::move(args).error());
  auto it = operations.find(command.name);
  if (it == operations.end()) {
    TRY(security::window_only(caller, command.window));
    return std::unexpected(not_available(command.name));
  }
  Answer answer = std::unexpected(std::string("The command failed."));
  base::runtime::guarded(command.name, [&] { answer = it->second(caller, *args, stop); });
  return answer;
}

}  // namespace

platform::shell::IpcAnswer page_reply(Answer answer) {
  if (!answer) return {false, std::move(answer).error()};
  return {true, answer->dump()};
}

std::string not_available(std::string_view command) {
  return fmt::format("The command {} is not available yet in this version.", command);
}

Dispatcher::Dispatcher(Operations operations, std::shared_ptr<base::runtime::ThreadPool> runtime)
    : operations_(std::make_shared<const Operations>(std::move(operations))), runtime_(std::move(runtime)) {}

void Dispatcher::invoke(security::Caller caller, std::string_view name, std::string args_json, Reply reply) const {
  // The calling document is read once, here on the main thread as the call arrives, and every check
  // after this one sees that reading. A task's body checks from the runtime, and a reading from
  // there waits for the main thread: while the main thread is held (a panel page rebuilt on a busy
  // machine) that wait can run out, and the page's own stop or import would be refused as untrusted
  // and its dictation lost.
  auto url = caller.current_url ? caller.current_url() : std::nullopt;
  caller.current_url = [url = std::move(url)] { return url; };
  if (!security::allowed(name, caller)) {
    reply(std::unexpected(std::string(security::kUntrusted)));
    return;
  }
  const auto* command = commands::find(name);
  if (command->runs_on == commands::RunsOn::main_thread) {
    reply(run(*operations_, *command, caller, args_json));
    return;
  }
  auto shared = std::make_shared<Reply>(std::move(reply));
  auto task = [operations = operations_, command, caller = std::move(caller), args = std::move(args_json),
               shared](std::stop_token stop) { (*shared)(run(*operations, *command, caller, args, stop)); };
  // The runtime refuses work only while the process exits.
  if (!runtime_->post(std::move(task))) (*shared)(std::unexpected(std::string("The application is quitting.")));
}

}  // namespace shell
