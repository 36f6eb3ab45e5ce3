// The types of the messages the background sends the host, as the extension's messages.js
// declares them (HostRequest's `type`) and as the host declares them (browser_host::RequestType,
// each variant's name in lower case on the wire): the same names, so that neither side can add,
// drop or rename one alone.
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "apps/quorvalin_browser_host/message_types.hpp"

namespace {

std::string file_text(const char* path) {
  std::ifstream in(path);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The quoted names of the union in `@property {"create"|"get"|...} type` of the HostRequest
// typedef; empty where messages.js has no such typedef.
std::set<std::string> declared_in_messages_js(const std::string& text) {
  static const std::regex kTypeMember(
      R"(@typedef \{object\} HostRequest\b[\s\S]*?@property \{([^}]*)\} type\b)");
  std::smatch member;
  if (!std::regex_search(text, member, kTypeMember)) {
    return {};
  }
  static const std::regex kName(R"re("([^"]*)")re");
  const std::string names = member[1];
  std::set<std::string> out;
  for (auto it = std::sregex_iterator(names.begin(), names.end(), kName);
       it != std::sregex_iterator(); ++it) {
    out.insert((*it)[1]);
  }
  return out;
}

TEST(ExtensionMessageNames, MessagesJsNamesEveryHostRequestTypeAndNoOther) {
  const std::string text = file_text(QV_BROWSER_EXTENSION_MESSAGES);
  ASSERT_FALSE(text.empty()) << "cannot read " << QV_BROWSER_EXTENSION_MESSAGES;
  std::set<std::string> host;
  for (const auto type : autofill_provider::all_variants<browser_host::RequestType>()) {
    host.emplace(browser_host::wire_name(type));
  }
  const auto extension = declared_in_messages_js(text);
  ASSERT_FALSE(extension.empty()) << "no HostRequest typedef with a `type` member in "
                                  << QV_BROWSER_EXTENSION_MESSAGES;
  EXPECT_EQ(extension, host);
}

}  // namespace
