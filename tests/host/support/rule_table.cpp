/*
 * Loads a JSON table of cases from the source tree and checks its shape before a test loops over
 * it.
 */
#include "support/rule_table.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace orvane::test {

nlohmann::json rule_table(std::string_view file) {
    const auto path = std::filesystem::path(ORVANE_SOURCE_DIR) / "tests" / "rules" / file;
    std::ifstream in(path);
    // A missing or malformed file gives a discarded value, which is not an object, so it fails the
    // check below without an exception.
    auto table = nlohmann::json::parse(in, nullptr, /*allow_exceptions=*/false);
    const bool usable = table.is_object() && table.contains("cases") && table["cases"].is_array() &&
                        !table["cases"].empty();
    EXPECT_TRUE(usable) << "no cases in " << path;
    return usable ? table : nlohmann::json{{"cases", nlohmann::json::array()}};
}

}  // namespace orvane::test
