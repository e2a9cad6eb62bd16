// The parameters a statement binds, apart from the connection that runs it.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace stowlet {

// Parameters bind left to right; nullopt binds SQL NULL. Numbers travel as
// their decimal text and the column affinity stores them as numbers.
using SQLParam = std::optional<std::string>;
using SQLParams = std::vector<SQLParam>;

}  // namespace stowlet
