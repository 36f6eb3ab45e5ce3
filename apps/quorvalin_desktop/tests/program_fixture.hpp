#pragma once
// The real quorvalin-desktop for the program's tests: a copy of the build's bundle with a HOME of
// its own, the desktop that asks (its prompts answered by the test script), and helpers to talk
// to it as the extension does.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "apps/quorvalin_desktop/tests/desktop_process.hpp"
#include "autofill_provider/messages/incoming_message.hpp"
#include "autofill_provider/messages/payload_reader.hpp"
#include "autofill_provider/messages/request_writer.hpp"
#include "testing/temporary_directory.hpp"

namespace quorvalin_desktop {

using testing_support::DesktopProcess;
using testing_support::IpcClient;

namespace ap = autofill_provider;

inline std::string request(std::uint32_t number, const ap::ExtensionRequest& body) {
  std::string text;
  EXPECT_EQ(ap::write_request_message({number, body}, text), std::nullopt);
  return text;
}

template <class Record>
Record payload(const std::optional<std::string>& answer, std::uint32_t number) {
  ap::ReadResult<ap::IncomingMessage> read = ap::read_incoming_message(answer.value_or(""));
  EXPECT_TRUE(read) << answer.value_or("(nothing)");
  if (!read) {
    return {};
  }
  const auto* response = std::get_if<ap::ResponseMessage>(&read.value());
  EXPECT_TRUE(response && response->sequenceNumber == number) << *answer;
  const auto* json = response ? std::get_if<ap::JsonPayload>(&response->value) : nullptr;
  EXPECT_NE(json, nullptr) << *answer;
  if (json == nullptr) {
    return {};
  }
  ap::ReadResult<Record> record = ap::convert_payload<Record>(json->value());
  EXPECT_TRUE(record) << record.error();
  return record ? std::move(record).value() : Record{};
}

inline constexpr std::string_view kPassword = "the test master password";

inline ap::PasskeyRegistrationRequest registration() {
  return {"example.com",
          ap::Bytes(32, 1),
          ap::UserVerification::Required,
          {{640, 360}, {}},
          "alice",
          {0xA1},
          {-7},
          {},
          "ctx-1"};
}

inline bool exists(const std::string& path) {
  struct stat metadata {};
  return ::lstat(path.c_str(), &metadata) == 0;
}

inline ino_t inode_of(const std::string& path) {
  struct stat metadata {};
  EXPECT_EQ(::lstat(path.c_str(), &metadata), 0) << path;
  return metadata.st_ino;
}

class DesktopProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Moved away from the build tree: the copy must run on its own.
    testing_support::copy_bundle(QV_DESKTOP_BUNDLE, directory_ / "apps/Quorvalin.app");
    std::filesystem::create_directories(home_);
  }

  // The desktop that asks, its prompts answered by the test script (typing kPassword) and its
  // vault named, unless `environment` says otherwise.
  std::unique_ptr<DesktopProcess> start(const std::vector<std::string>& arguments,
                                        std::map<std::string, std::string> environment,
                                        const std::string& stderr_name = "stderr.txt",
                                        const std::string& input = "/dev/null") {
    environment.emplace("QV_DESKTOP_VAULT", container_ + "/vault.sqlite3");
    environment.emplace("QV_DESKTOP_TEST_PROMPTS", "accept:" + std::string(kPassword));
    for (auto it = environment.begin(); it != environment.end();) {
      // An empty variable of the desktop's own is left out.
      const bool own = it->first.rfind("QV_DESKTOP_", 0) == 0;
      it = own && it->second.empty() ? environment.erase(it) : std::next(it);
    }
    return std::make_unique<DesktopProcess>(
        directory_ / "apps/Quorvalin.app/Contents/MacOS/quorvalin-desktop", arguments, home_,
        environment, directory_ / stderr_name, input);
  }

  // A command of the program (e.g. {"passkeys", "list"}) on the test's vault, its standard input
  // `input` (the passwords, a line each), run to its end.
  struct CommandRun {
    std::optional<int> status;
    std::string out;
    std::string err;
  };
  CommandRun command(const std::vector<std::string>& words, const std::string& input = "") {
    const std::string name = "command-" + std::to_string(++commands_);
    {
      std::ofstream file(directory_ / (name + ".in"));
      file << input;
    }
    auto process = start(words, {}, name + ".err", directory_ / (name + ".in"));
    CommandRun run;
    while (std::optional<std::string> line = process->next_line()) {
      run.out += *line + "\n";
    }
    run.status = process->wait_for_exit();
    run.err = errors(name + ".err");
    return run;
  }
  int commands_ = 0;

  std::string errors(const std::string& stderr_name = "stderr.txt") const {
    std::ifstream file(directory_ / stderr_name);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  }

  test_support::TemporaryDirectory directory_;
  const std::string home_ = directory_ / "home";
  const std::string container_ = home_ + "/Library/Group Containers/" + QV_APP_GROUP;
  const std::string socket_ = container_ + "/s.af";
};

}  // namespace quorvalin_desktop
