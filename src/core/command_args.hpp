#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace orvane {

// Reads a command's arguments by their camel-case names; every refusal names the argument and
// the command, so the document's developer sees at once which call was malformed.
class ArgReader {
  public:
    ArgReader(std::string_view command, const nlohmann::json& args)
        : command_(command), args_(args) {}

    Result<std::uint32_t> u32(std::string_view name) const;
    Result<bool> boolean(std::string_view name) const;
    Result<double> number(std::string_view name) const;
    Result<std::string> string(std::string_view name) const;
    // Absent and null both mean "not given".
    Result<std::optional<double>> optional_number(std::string_view name) const;
    Result<std::optional<std::string>> optional_string(std::string_view name) const;
    // A record argument travels as one member holding an object.
    Result<ArgReader> record(std::string_view name) const;

  private:
    const nlohmann::json* find(std::string_view name) const;
    Error missing(std::string_view name) const;
    Error wrong(std::string_view name, std::string_view expected) const;

    std::string command_;
    std::string path_;  // "payload." inside a record
    const nlohmann::json& args_;
};

}  // namespace orvane
