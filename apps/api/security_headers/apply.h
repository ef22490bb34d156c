// The six fixed security headers that every answer of the service carries.
#pragma once

#include "apps/api/http/router.h"

namespace security_headers {

// Sets the six headers, in order, each replacing any value a handler or inner layer set. Status and
// body are left untouched.
http::Response apply(http::Response response);

// `apply` as the outermost layer of a router.
http::Middleware layer();

}  // namespace security_headers
