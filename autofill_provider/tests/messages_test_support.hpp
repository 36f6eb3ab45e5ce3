#pragma once
// Helpers shared by the message tests: JSON text in and out of the library's value types.

#include <string>
#include <string_view>

#include <gtest/gtest.h>
#include <rapidjson/writer.h>

#include "autofill_provider/messages/json_allocator.hpp"

namespace autofill_provider::testing {

// Parses a test fixture; the fixture must be valid JSON.
inline JsonDocument parse_json(std::string_view text) {
  JsonDocument document;
  document.Parse(text.data(), text.size());
  EXPECT_FALSE(document.HasParseError()) << "fixture is not JSON: " << text;
  return document;
}

// Compact text of a value, to compare payloads with an expected text.
inline std::string to_json(const JsonValue& value) {
  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
  value.Accept(writer);
  return {buffer.GetString(), buffer.GetSize()};
}

}  // namespace autofill_provider::testing
