// What the extension program refuses before anything is sent, how it reads its options, and what
// it says when a request cannot be served: a bad interface file, options or a request too large,
// an unwritable --save-options file, options piped without --options, and a desktop that never
// answers after its launch.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/whole_road/browser_json.hpp"
#include "tests/whole_road/road.hpp"

namespace whole_road {
namespace {

// The text of the refusal, not the size itself; it is looked for in standard error.
constexpr std::string_view kMiB = "options larger than 1 MiB";

// The path lies inside the Road's own directory, so a test can remove or overwrite the file for
// its own runs.
std::string interface_file(const Road& road) {
  return road.directory() +
         "/Quorvalin.app/Contents/PlugIns/autofill-extension.appex/Contents/Resources/"
         "CredentialProviderViewController.nib";
}

// The body is inserted as it is, without escaping, so callers pass finished XML elements.
std::string plist(const std::string& body) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">" + body + "</plist>";
}

// A view nested `depth` levels deep (the root is level 1).
std::string nested_views(int depth) {
  // The first loop writes the opening tags from the root inwards and the second closes them from
  // the innermost outwards. With depth 2 the second loop adds "</dict>" for the inner view, then
  // "</array></dict>" for the root.
  std::string body;
  for (int level = 0; level < depth; ++level) {
    body += "<dict><key>class</key><string>NSView</string>";
    // The innermost view gets no subviews key, which is why the closing loop skips "</array>" on
    // its first pass.
    if (level + 1 < depth) {
      body += "<key>subviews</key><array>";
    }
  }
  for (int level = 0; level < depth; ++level) {
    if (level > 0) {
      body += "</array>";
    }
    body += "</dict>";
  }
  return plist(body);
}

// Runs the extension with standard input from `input`, redirected from the file or piped to it.
RunResult extension_with_input(const Road& road, const std::vector<std::string>& arguments,
                               const std::string& input, bool piped) {
  const std::string file = road.new_file("input");
  write_file(file, input);
  // exec hands the process over to the extension, and a pipeline's status is that of its last
  // command, so in both forms the exit status seen by the test is the extension's own. The file
  // name travels in a quoted variable, so the shell does not interpret its characters.
  const char* script = piped ? "cat \"$QV_INPUT\" | exec \"$0\" \"$@\" --log"
                             : "exec \"$0\" \"$@\" --log < \"$QV_INPUT\"";
  // The argument after the script becomes $0, here the extension's path, and those appended behind
  // it become "$@".
  std::vector<std::string> all{"-c", script, road.extension_executable()};
  all.insert(all.end(), arguments.begin(), arguments.end());
  const std::string name = road.new_file("piped");
  ChildProcess child("/bin/sh", all, road.environment({{"QV_INPUT", file}}), name + ".out",
                     name + ".err");
  return run_to_end(child);
}

// Options of `size` bytes: `json` padded with spaces.
std::string padded(std::string json, std::size_t size) {
  // Trailing spaces keep the JSON valid, so only the size changes. The size must not be below the
  // text's length, or resize would cut the text.
  json.resize(size, ' ');
  return json;
}

// Allowed or excluded credentials whose IDs are `count` times 300 bytes of 0xFF: under 1 MiB of
// options, but three times that as the message to the desktop.
std::string credential_list(std::size_t count) {
  // In base64url '_' is six one-bits, so 400 of them make 2400 bits, or 300 bytes. One list entry
  // takes about 430 characters here, while the same ID written as an array of numbers takes about
  // 1200, four for each "255,".
  const std::string id(400, '_');
  std::string list = "[";
  for (std::size_t i = 0; i < count; ++i) {
    list += (i == 0 ? "" : ",") + std::string(R"({"type":"public-key","id":")") + id + "\"}";
  }
  return list + "]";
}

class DriverInputTest : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running on a Road that is not ready.
  void SetUp() override { ASSERT_TRUE(road_.ready()); }

  // Nothing was launched and nothing listens: the request never left the program.
  void expect_nothing_launched() {
    EXPECT_EQ(road_.desktop_processes(), std::vector<pid_t>{});
    EXPECT_FALSE(std::filesystem::exists(road_.socket_path()));
  }

  Road road_;
};

TEST_F(DriverInputTest, ABadInterfaceFileEndsEveryRequestWithOneErrorObject) {
  struct Case {
    const char* name;
    std::optional<std::string> content;  // none: the file is missing
    const char* reason;
  };
  // Each reason is a fragment expected in standard error. The last case is one level beyond the
  // limit of 64 that its message names.
  const Case cases[] = {
      {"missing", std::nullopt, "missing"},
      {"empty", "", "is empty"},
      {"not a property list", "<html>", "property list"},
      {"an unknown class", plist("<dict><key>class</key><string>NSButton</string></dict>"),
       "NSButton"},
      {"65 levels deep", nested_views(65), "64"},
  };
  const std::vector<std::vector<std::string>> commands{
      {"configure"},
      {"register", "--origin", std::string(kOrigin), "--user", "alice"},
      {"sign-in", "--origin", std::string(kOrigin)},
      {"passwords", "example.com"},
  };
  const std::string file = interface_file(road_);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears what the bundle or the previous case left, so the missing case really has no file.
    // Removing a file that is already absent is not an error.
    std::filesystem::remove(file);
    if (c.content) {
      write_file(file, *c.content);
    }
    for (const auto& command : commands) {
      SCOPED_TRACE(command.front());
      const RunResult run = road_.extension(command);
      EXPECT_TRUE(run.exited(1)) << run.describe();
      // These failures exit with 1 and still print an error object, unlike the refused options in
      // the tests below, which exit with 2.
      const auto reply = error_reply(run.out);
      ASSERT_TRUE(reply) << run.describe();
      EXPECT_EQ(reply->name, "NotAllowedError");
      EXPECT_NE(run.err.find("quorvalin-autofill: the extension's interface cannot be loaded: "),
                std::string::npos)
          << run.err;
      EXPECT_NE(run.err.find(file), std::string::npos) << run.err;
      EXPECT_NE(run.err.find(c.reason), std::string::npos) << run.err;
    }
  }
  expect_nothing_launched();
}

TEST_F(DriverInputTest, OptionsOverOneMebibyteAreRefusedWhileReading) {
  // An empty object that is read in full fails only on its missing challenge, so this message
  // shows that the size was accepted.
  const std::string challenge_missing = "missing member `challenge`";
  struct Case {
    const char* name;
    std::string file;
    std::string_view message;
  };
  const std::string exact = road_.new_file("exact");
  write_file(exact, padded("{}", 1024 * 1024));
  const std::string over = road_.new_file("over");
  write_file(over, padded("{}", 1024 * 1024 + 1));
  // The first two cases sit on either side of the limit, 1048576 and 1048577 bytes. /dev/zero has
  // no end, so a program that read everything before checking the size would never finish.
  const Case cases[] = {
      {"exactly 1 MiB is read", exact, challenge_missing},
      {"one byte more is not", over, kMiB},
      {"an endless file", "/dev/zero", kMiB},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const RunResult run =
        road_.extension({"register", "--origin", std::string(kOrigin), "--options", c.file});
    EXPECT_TRUE(run.exited(2)) << run.describe();
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
  }
  // Without --options the same limit holds for standard input, whether it is a regular file or a
  // pipe whose length cannot be known beforehand.
  for (const bool piped : {false, true}) {
    SCOPED_TRACE(piped ? "piped" : "redirected");
    const RunResult run = extension_with_input(road_, {"sign-in", "--origin", std::string(kOrigin)},
                                               padded("{}", 3 * 1024 * 1024), piped);
    EXPECT_TRUE(run.exited(2)) << run.describe();
    EXPECT_NE(run.err.find(kMiB), std::string::npos) << run.err;
  }
  expect_nothing_launched();
}

TEST_F(DriverInputTest, ARequestTooLargeForOneFrameIsRefusedBeforeAnythingIsSent) {
  // Shared by both cases, so that a missing challenge is not what ends the run.
  const std::string challenge = R"("challenge":"AAECAwQFBgcICQoLDA0ODw")";
  struct Case {
    const char* name;
    const char* command;
    std::string options;
  };
  // 2000 entries make about 860,000 bytes of options, which may be read, but about 2.4 million
  // bytes of credential IDs in the message, well over one frame.
  const Case cases[] = {
      {"excluded credentials", "register",
       "{" + challenge +
           R"(,"rp":{"name":"x","id":"example.com"},"user":{"id":"AAEC","name":"alice",)"
           R"("displayName":"alice"},"pubKeyCredParams":[{"type":"public-key","alg":-7}],)"
           R"("excludeCredentials":)" +
           credential_list(2000) + "}"},
      {"allowed credentials", "sign-in",
       "{" + challenge + R"(,"allowCredentials":)" + credential_list(2000) + "}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = road_.new_file("options");
    write_file(file, c.options);
    // Makes sure the options pass the reading limit, so the refusal below can only concern the
    // message built from them.
    ASSERT_LT(c.options.size(), 1024u * 1024u);
    const RunResult run =
        road_.extension({c.command, "--origin", std::string(kOrigin), "--options", file});
    EXPECT_TRUE(run.exited(2)) << run.describe();
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find("the request does not fit in one message to the desktop application: "),
              std::string::npos)
        << run.err;
    // The limit is 1 MiB for the whole message, the same number as for the options but checked
    // separately.
    EXPECT_NE(run.err.find("at most 1048576"), std::string::npos) << run.err;
  }
  expect_nothing_launched();
}

TEST_F(DriverInputTest, AFailedSaveOptionsWriteIsReported) {
  struct Case {
    const char* name;
    std::string path;
    const char* reason;
  };
  // /dev/full can be opened but every write to it fails, so that error appears only on writing or
  // flushing. The missing directory already fails on opening.
  const Case cases[] = {
      {"a full disk", "/dev/full", "No space left on device"},
      {"no such directory", road_.file("absent/options.json"), "No such file or directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The registration itself is valid; the unwritable file alone must stop it before a desktop is
    // launched.
    const RunResult run = road_.extension({"register", "--origin", std::string(kOrigin), "--user",
                                           "alice", "--save-options", c.path});
    EXPECT_TRUE(run.exited(2)) << run.describe();
    EXPECT_NE(run.err.find("quorvalin-autofill: cannot write " + c.path + ": " + c.reason),
              std::string::npos)
        << run.err;
  }
  expect_nothing_launched();
}

// Options piped or redirected to standard input are read without --options; a check that only
// the read options can fail shows that they were.
TEST_F(DriverInputTest, OptionsOnStandardInputAreNeverIgnored) {
  // The rpId differs from the origin's host. If standard input were ignored, this mismatch could
  // not be reported.
  const std::string other_site = R"({"challenge":"AAECAwQFBgcICQoLDA0ODw","rpId":"example.org"})";
  for (const bool piped : {false, true}) {
    SCOPED_TRACE(piped ? "piped" : "redirected");
    const RunResult sign_in = extension_with_input(
        road_, {"sign-in", "--origin", std::string(kOrigin)}, other_site, piped);
    EXPECT_TRUE(sign_in.exited(2)) << sign_in.describe();
    EXPECT_NE(sign_in.err.find("is not the origin's host"), std::string::npos) << sign_in.err;

    // Here the clash between the piped options and --user is the expected error, not the foreign
    // rpId: the program must ask which one is meant instead of choosing silently.
    const RunResult typical = extension_with_input(
        road_, {"register", "--origin", std::string(kOrigin), "--user", "alice"}, other_site,
        piped);
    EXPECT_TRUE(typical.exited(2)) << typical.describe();
    EXPECT_NE(typical.err.find("standard input holds options and --user asks for a typical "
                               "registration: pass --options - to use the options"),
              std::string::npos)
        << typical.err;
  }
  expect_nothing_launched();
}

// Empty standard input is no input: the quick try runs and reaches the desktop.
TEST_F(DriverInputTest, AnEmptyStandardInputKeepsTheQuickTry) {
  // Started beforehand so that the extension finds this desktop and the request appears in its
  // event log.
  const Desktop desktop = road_.start_desktop();
  ASSERT_TRUE(desktop.process);
  const RunResult run =
      extension_with_input(road_, {"sign-in", "--origin", std::string(kOrigin)}, "", true);
  // No passkey was registered in this home, so the sign-in ends with an error object. Status 1
  // instead of 2 shows that the empty input was not taken for bad options.
  EXPECT_TRUE(run.exited(1)) << run.describe();
  EXPECT_TRUE(error_reply(run.out)) << run.describe();
  EXPECT_TRUE(desktop.events.wait_for({event("received"), request("passkeyAssertion")}));
}

}  // namespace
}  // namespace whole_road
