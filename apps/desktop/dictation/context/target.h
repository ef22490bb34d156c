#pragma once
// The identity of one running application as the context reader checks it: the frontmost
// application layer's, process id and launch time compared bit for bit.

#include "platform/frontmost/frontmost.h"

namespace shell::context {

using Target = platform::frontmost::Target;

}  // namespace shell::context
