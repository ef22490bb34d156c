/*
 * Maps each error kind to a fixed text; a value outside the enumerators leaves the switch and
 * reads "other".
 */
#include "base/http/error.h"

namespace base::http {

std::string_view kind_name(ErrorKind kind) {
  switch (kind) {
    case ErrorKind::timeout: return "timeout";
    case ErrorKind::connection: return "connection";
    case ErrorKind::cancelled: return "cancelled";
    case ErrorKind::too_large: return "too_large";
    case ErrorKind::other: return "other";
  }
  return "other";
}

}  // namespace base::http
