/*
 * Moves the services into one shared const object, then merges the deletion, preview and usage
 * commands built over it.
 */
#include "apps/desktop/storage_controls/internal.h"
#include "apps/desktop/storage_controls/storage_controls.h"

namespace shell::storage_controls {

Operations operations(Services services) {
  auto s = std::make_shared<const Services>(std::move(services));
  auto ops = deletion_operations(s);
  ops.merge(preview_operations(s));
  ops.merge(usage_operations(s));
  return ops;
}

}  // namespace shell::storage_controls
