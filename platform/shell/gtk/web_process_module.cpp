// The module WebKit loads into every page process of the shell's web contexts (the shell names its
// folder): it sets the allocator's pace there, as the program does for itself.
#include "platform/shell/gtk/allocator_pace.h"

// WebKit looks the module's start up by this name.
extern "C" __attribute__((visibility("default"))) void webkit_web_extension_initialize(void* /*extension*/) {
  platform::shell::pace_webkit_allocator();
}
