#include "apps/api/cleanup/local_text/runtime/loopback_port.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include "apps/api/cleanup/local_text/runtime/errors.h"
#include "base/fs/file.h"

namespace cleanup::local_text::runtime {

transcription::Result<std::uint16_t> pick_loopback_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::unexpected(unavailable("No local text-worker port is available."));
  // Closed on every way out, through the file layer's one close.
  auto listener = base::fs::File::adopt(fd, "loopback port listener");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  // With port 0 the system assigns a free port during the bind.
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
    return std::unexpected(unavailable("No local text-worker port is available."));
  socklen_t length = sizeof address;
  // `address` still holds port 0 after the bind, so the assigned number has to be read back; a 0
  // here would be unusable.
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0 || ntohs(address.sin_port) == 0)
    return std::unexpected(unavailable("Local worker port unavailable."));
  return ntohs(address.sin_port);
}

}  // namespace cleanup::local_text::runtime
