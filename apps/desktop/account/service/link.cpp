/*
 * Forwards the link interface to an account service held by value; the copy works on the same
 * shared state as the service it was made from.
 */
#include "apps/desktop/account/service/link.h"

namespace account {
namespace {

class ServiceLink final : public link::Account {
 public:
  explicit ServiceLink(Service service) : service_(std::move(service)) {}

  Snapshot snapshot() const override { return service_.snapshot(); }
  // The service returns a snapshot together with the receiver; here the snapshot is dropped, so a
  // caller reads the state through snapshot().
  link::Events::Receiver subscribe() override { return service_.subscribe().second; }
  std::expected<std::string, ErrorKind> id_token(const AccountKey& account, std::uint64_t generation,
                                                 bool force) override {
    return service_.id_token(account, generation, force);
  }
  void register_participant(std::shared_ptr<lifecycle::Participant> participant) override {
    service_.participants().register_participant(std::move(participant));
  }

 private:
  Service service_;
};

}  // namespace

std::shared_ptr<link::Account> as_link(Service service) { return std::make_shared<ServiceLink>(std::move(service)); }

}  // namespace account
