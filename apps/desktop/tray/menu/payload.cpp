/*
 * Builds the JSON object for the menu page from the gathered facts and the click's anchor; plan
 * and rows supply the entries.
 */
#include "apps/desktop/tray/menu/payload.h"

#include "apps/desktop/tray/menu/plan.h"

namespace shell::tray {

base::json::Value payload(const Facts& facts, const Anchor& anchor, bool reduced_motion,
                          const std::optional<base::json::Value>& theme) {
  base::json::Value out = base::json::Value::object();
  const double scale = anchor.monitor ? anchor.scale : 1.0;
  out["direction"] = facts.rtl ? "rtl" : "ltr";
  // Widening to double before the subtraction keeps far-apart edges from overflowing 32 bits.
  // Edges 50 and 1800 at scale 2 give 875.
  out["max_height"] = anchor.monitor ? (double(anchor.bottom) - anchor.top) / scale : kUnbounded;
  out["max_width"] = anchor.monitor ? (double(anchor.right) - anchor.left) / scale : kUnbounded;
  // Key caps read as the keys on this platform's keyboards are labelled.
  out["platform"] = "linux";
  out["reduced_motion"] = reduced_motion;
  out["rows"] = rows(plan(facts));
  out["scale"] = scale;
  out["theme"] = theme ? *theme : base::json::Value(nullptr);
  return out;
}

}  // namespace shell::tray
