#pragma once

#include <nlohmann/json.hpp>
#include <string_view>

namespace orvane::test {

// The table of a rule that the host and the document both apply, from tests/rules/<file>; the
// document's tests read the same file, so the two implementations are held to one table.
// Fails the calling test when the file holds no cases; `cases` is always an array.
nlohmann::json rule_table(std::string_view file);

}  // namespace orvane::test
