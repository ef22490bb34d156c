// The process of the crash test: signs in through the identity stand-in, starts a deletion against
// the account service stand-in, says "polling" on standard output once the operation sleeps between
// two status requests, and then waits to be killed.
// Usage: account_operation_child IDENTITY_BASE SERVICE_BASE FIRESTORE_BASE ACCOUNTS_ROOT
#include <cstdio>
#include <iostream>
#include <string>

#include "apps/desktop/account/service/service.h"
#include "apps/desktop/account/testing/browser_stand_in.h"
#include "apps/desktop/testing/oauth_stand_in/identity_stand_in.h"
#include "base/clock_fake.h"
#include "base/testing/manual_executor.h"
#include "platform/keychain_fake.h"

int main(int argc, char** argv) {
  if (argc != 5) return 64;
  const std::string identity = argv[1];
  const oauth_stand_in::IdentityOptions defaults;
  auto clock = std::make_shared<base::FakeClock>();
  auto tasks = std::make_shared<base::testing::ManualExecutor>(clock);
  account::ServiceParts parts;
  parts.vault = account::vault::platform(std::make_shared<platform::KeychainFake>(), argv[4]);
  parts.attempt = account_stand_in::through_stand_in;
  parts.client = std::make_shared<account::google::Client>(
      account::google::Config{defaults.project_id, defaults.api_key, defaults.client_id, defaults.client_secret},
      account::google::Endpoints{identity, identity, identity, identity}, account::google::Http::create(), clock);
  parts.tasks = tasks;
  parts.cleanup_bases = {std::string(argv[2]), std::string(argv[3])};
  parts.cleanup_api = account::cleanup::Http::create();
  account::Service service(std::move(parts));
  service.set_workspace(argv[4]);
  if (!service.sign_in(*base::Uuid::parse("00000000-0000-4000-8000-00000000000a"), false)) return 2;
  tasks->run_until_idle();
  const account::cleanup::Action action =
      account::cleanup::action::DeleteCloud{{account::lifecycle::Category::transcripts}, true};
  if (!service.sensitive(*base::Uuid::parse("00000000-0000-4000-8000-00000000000b"), action,
                         account::lifecycle::LocalCopyChoice::keep))
    return 3;
  if (!clock->wait_for_waiters(1, std::chrono::seconds(30))) return 4;
  std::cout << "polling" << std::endl;
  std::string line;
  std::getline(std::cin, line);  // until killed
  return 0;
}
