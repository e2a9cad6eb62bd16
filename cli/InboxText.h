// Captures the inbox could not turn into items, as `stowlet failures` and
// `stowlet status --failed` show them.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include <ostream>
#include <vector>

#include "database/CaptureFailure.h"

namespace stowlet::cli {

// Each capture: its address, then what happened and what happens next. A
// "processing" one whose next attempt is still ahead is held by a processor.
void writeFailures(const std::vector<CaptureFailure>& failures, double now, std::ostream& out);

// {"requestID", "state", "url", "attempts", "updated", "nextAttempt", "error"};
// absent values are left out.
nlohmann::json failureJSON(const CaptureFailure& failure);

}  // namespace stowlet::cli
