// How every inspector writes JSON (host only): one line, keys in the order
// they were added, UTF-8 texts as they are, controls and DEL escaped so that
// no control byte reaches a terminal, and bytes that are not UTF-8 replaced.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace kv {

using Json = nlohmann::ordered_json;

inline std::string json_text(const Json& value) {
  const std::string dumped = value.dump(-1, ' ', false, Json::error_handler_t::replace);
  // DEL is the one control the library leaves as it is; outside strings the
  // dump has none, and inside UTF-8 it is never part of a longer character.
  std::string out;
  out.reserve(dumped.size());
  for (char c : dumped) {
    if (c == '\x7F')
      out += "\\u007f";
    else
      out += c;
  }
  return out;
}

}  // namespace kv
