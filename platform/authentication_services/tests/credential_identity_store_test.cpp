/*
 * Drives the credential identity store through its completion-handler methods and checks both what
 * it reports and what is on disk. The fixture gives each test its own home directory, so the
 * store's path is predictable and starts out empty. Small helpers turn the callbacks into return
 * values, which relies on a handler having run by the time the store's method returns. The tests
 * go from merging and file layout to disabled stores, concurrent writers, damaged files and wrong
 * owners or modes.
 */
#include "platform/authentication_services/credential_identity_store.hpp"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "testing/environment.hpp"
#include "testing/temporary_directory.hpp"

namespace platform {
namespace {

namespace fs = std::filesystem;
using Store = ASCredentialIdentityStore;
using Identities = Store::Identities;

constexpr const char* kProvider = "com.example.provider";

// `id` goes into both byte strings: 1 gives the credential ID 01ff and the user handle 0001. Two
// calls with the same `rp` and `id` therefore mean the same stored identity, whatever the user or
// record.
ASPasskeyCredentialIdentity identity(std::string rp, std::uint8_t id, std::string user = "alice",
                                     std::optional<std::string> record = std::nullopt) {
  return ASPasskeyCredentialIdentity(std::move(rp), std::move(user), Bytes{id, 0xff}, Bytes{0, id},
                                     std::move(record));
}

// What a completion handler reported. `calls` exposes a handler that ran twice or not at all.
struct Outcome {
  bool success = false;
  std::optional<Error> error;
  int calls = 0;
};

// The handler holds a reference, so `outcome` must still be alive when it runs.
Store::CompletionHandler into(Outcome& outcome) {
  return [&outcome](bool success, const std::optional<Error>& error) {
    outcome.success = success;
    outcome.error = error;
    ++outcome.calls;
  };
}

// Returns nullopt on success and also checks that the success flag and the error agree.
std::optional<Error> save(const Store& store, const Identities& identities) {
  Outcome outcome;
  store.saveCredentialIdentities(identities, into(outcome));
  EXPECT_EQ(outcome.calls, 1);
  EXPECT_EQ(outcome.success, !outcome.error.has_value());
  return outcome.error;
}

std::optional<Error> replace(const Store& store, const Identities& identities) {
  Outcome outcome;
  store.replaceCredentialIdentities(identities, into(outcome));
  EXPECT_EQ(outcome.calls, 1);
  return outcome.error;
}

// "<rp>/<credential's first byte>/<user>/<record or ->" of each identity for `rp` (all: nothing).
std::vector<std::string> listed(const Store& store, std::optional<std::string_view> rp = {},
                                std::optional<Error>* error = nullptr) {
  // Filled by the handler and returned right after the call. `error`, when given, is overwritten
  // even on success, so a stale error cannot survive.
  std::vector<std::string> lines;
  store.credentialIdentities(rp, [&](const Identities& identities, const std::optional<Error>& e) {
    for (const auto& held : identities) {
      lines.push_back(held.relyingPartyIdentifier() + "/" +
                      std::to_string(held.credentialID().at(0)) + "/" + held.userName() + "/" +
                      held.recordIdentifier().value_or("-"));
    }
    if (error != nullptr) {
      *error = e;
    }
  });
  return lines;
}

// A file that cannot be opened reads as an empty string.
std::string contents(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), {}};
}

// Truncates an existing file in place, which keeps its mode; tests that damage a store thus change
// its bytes and not its permissions.
void write(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

class CredentialIdentityStoreTest : public ::testing::Test {
 protected:
  // Declaration order matters: home_variable_ reads home_, and store_ is built last, once both
  // variables are set. Destruction runs the other way round.
  test_support::TemporaryDirectory home_;
  test_support::ScopedEnvironment home_variable_{"HOME", home_.path().native()};
  // Unset so that a value from the environment running the tests cannot move the store out of
  // home_.
  test_support::ScopedEnvironment state_variable_{"XDG_STATE_HOME", std::nullopt};
  Store store_{kProvider};
};

TEST_F(CredentialIdentityStoreTest, SavesRemovesAndReplacesByRelyingPartyAndCredential) {
  // Both start false, so the checks fail if the handler never runs.
  bool enabled = false;
  bool incremental = false;
  store_.getState([&](const ASCredentialIdentityStoreState& state) {
    enabled = state.isEnabled;
    incremental = state.supportsIncrementalUpdates;
  });
  EXPECT_TRUE(enabled);
  EXPECT_TRUE(incremental);
  EXPECT_TRUE(listed(store_).empty());

  ASSERT_EQ(save(store_, {identity("a.example", 1, "alice", "r1"), identity("b.example", 1),
                          identity("a.example", 2, "bob")}),
            std::nullopt);
  // The same credential of the same relying party is replaced, not doubled; the same ID of
  // another relying party is another identity.
  ASSERT_EQ(save(store_, {identity("a.example", 1, "alice2"), identity("a.example", 1, "alice3")}),
            std::nullopt);
  // The second save drops the old entry for credential 1 and adds the new one at the end, hence
  // bob first. Within one batch the last duplicate wins (alice3), and the record r1 goes with the
  // old entry.
  EXPECT_EQ(listed(store_, "a.example"),
            (std::vector<std::string>{"a.example/2/bob/-", "a.example/1/alice3/-"}));
  EXPECT_EQ(listed(store_, "b.example"), (std::vector<std::string>{"b.example/1/alice/-"}));
  // The filter compares whole identifiers: "example" does not match "a.example".
  EXPECT_TRUE(listed(store_, "example").empty());

  Outcome removed;
  // The first identity carries the user alice while the stored one is bob, so removal goes by
  // relying party and credential alone. Removing c.example, which is not stored, is no error.
  store_.removeCredentialIdentities({identity("a.example", 2), identity("c.example", 9)},
                                    into(removed));
  EXPECT_TRUE(removed.success);
  EXPECT_EQ(listed(store_),
            (std::vector<std::string>{"b.example/1/alice/-", "a.example/1/alice3/-"}));

  ASSERT_EQ(replace(store_, {identity("c.example", 3, "carol", "record-3")}), std::nullopt);
  EXPECT_EQ(listed(store_), (std::vector<std::string>{"c.example/3/carol/record-3"}));

  Outcome all;
  store_.removeAllCredentialIdentities(into(all));
  EXPECT_TRUE(all.success);
  EXPECT_TRUE(listed(store_).empty());
}

TEST_F(CredentialIdentityStoreTest, LivesOwnerOnlyInTheUsersStateDirectoryAndHoldsNoMore) {
  const std::string expected =
      home_.file(".local/state/com.quorvalin.platform/credential-identities/") + kProvider +
      ".json";
  ASSERT_EQ(store_.path(), expected);
  ASSERT_EQ(save(store_, {identity("a.example", 1, "alice", "r1")}), std::nullopt);
  // Each of these directories was created by the save, and the exact comparison fails on a single
  // extra group or other bit.
  for (const std::string& directory :
       {home_.file(".local/state"), home_.file(".local/state/com.quorvalin.platform"),
        fs::path(expected).parent_path().native()}) {
    EXPECT_EQ(fs::status(directory).permissions(), fs::perms::owner_all) << directory;
  }
  EXPECT_EQ(fs::status(expected).permissions(), fs::perms::owner_read | fs::perms::owner_write);
  // Compares the exact bytes, so a changed member order, hex case or added whitespace shows up as
  // a change of format.
  EXPECT_EQ(contents(expected),
            R"({"version":1,"provider":"com.example.provider","identities":[{"relyingParty":)"
            R"("a.example","userName":"alice","credentialID":"01ff","userHandle":"0001",)"
            R"("recordIdentifier":"r1"}]})");

  // An absolute XDG_STATE_HOME moves it; a relative one is ignored, as the XDG rules say.
  {
    const test_support::ScopedEnvironment state("XDG_STATE_HOME", home_.file("state"));
    EXPECT_EQ(
        Store(kProvider).path(),
        home_.file("state/com.quorvalin.platform/credential-identities/") + kProvider + ".json");
  }
  const test_support::ScopedEnvironment relative("XDG_STATE_HOME", "state");
  EXPECT_EQ(Store(kProvider).path(), expected);
}

TEST_F(CredentialIdentityStoreTest, AStoreWithoutProviderOrHomeIsDisabled) {
  // With XDG_STATE_HOME already unset by the fixture, no state directory can be found. That alone
  // disables Store(kProvider), whose name is valid.
  const test_support::ScopedEnvironment no_home("HOME", std::nullopt);
  for (const Store& store :
       {Store(""), Store("../escape"), Store(".hidden"), Store(kProvider), Store::sharedStore()}) {
    SCOPED_TRACE(store.provider());
    // Starts true so that only a handler that ran can make it false.
    bool enabled = true;
    store.getState([&](const ASCredentialIdentityStoreState& state) { enabled = state.isEnabled; });
    EXPECT_FALSE(enabled);
    const std::optional<Error> error = save(store, {identity("a.example", 1)});
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->domain, ASCredentialIdentityStoreErrorDomain);
    EXPECT_EQ(error->code,
              static_cast<std::int64_t>(ASCredentialIdentityStoreErrorCode::StoreDisabled));
    std::optional<Error> read_error;
    listed(store, {}, &read_error);
    // A disabled store gives readers the very error it gives writers, not just an empty list.
    EXPECT_EQ(read_error, error);
  }
}

TEST_F(CredentialIdentityStoreTest, ConcurrentWritersInThreadsAndProcessesLoseNothing) {
  constexpr int kWriters = 4;
  constexpr int kEach = 15;
  // The seed is there before any writer starts, so a reader never has a reason to see an empty
  // store.
  ASSERT_EQ(save(store_, {identity("seed.example", 0)}), std::nullopt);
  // Each writer opens its own Store and uses its own relying party, so its 15 identities cannot
  // replace another's and any shortfall in the total is a lost update.
  const auto write_batch = [](int writer) {
    const Store store(kProvider);
    bool all = true;
    for (int i = 0; i < kEach; ++i) {
      const auto rp = "w" + std::to_string(writer) + ".example";
      store.saveCredentialIdentities({identity(rp, static_cast<std::uint8_t>(i))},
                                     [&all](bool success, const auto&) { all = all && success; });
    }
    return all;
  };
  std::vector<pid_t> children;
  for (int writer = 0; writer < kWriters; ++writer) {
    // The children are forked before this test starts its threads: a fork copies only the calling
    // thread, and a lock held by another would stay locked in the child.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // _exit() skips destructors and exit handlers, so a child neither tears down the fixture that
    // the parent still uses nor reports test results of its own.
    if (child == 0) {
      ::_exit(write_batch(writer) ? 0 : 1);
    }
    children.push_back(child);
  }
  std::vector<std::thread> threads;
  // Not std::vector<bool>, which packs its elements into shared words: the threads write
  // neighbouring elements at the same time, and that would be a data race.
  std::vector<char> succeeded(kWriters, 0);
  for (int writer = 0; writer < kWriters; ++writer) {
    // Processes take writers 0 to 3 and threads 4 to 7. `writer` is captured by value because the
    // loop changes it while the threads run.
    threads.emplace_back([&, writer] { succeeded[writer] = write_batch(kWriters + writer); });
  }
  // A reader meanwhile sees whole stores only.
  for (int i = 0; i < 20; ++i) {
    std::optional<Error> error;
    // EXPECT rather than ASSERT: returning early would destroy threads that are not joined yet,
    // which ends the program.
    EXPECT_FALSE(listed(store_, {}, &error).empty());
    EXPECT_EQ(error, std::nullopt);
  }
  for (auto& thread : threads) {
    thread.join();
  }
  for (const pid_t child : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // The exit status means something only if the child exited by itself, so one killed by a
    // signal fails here too.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  EXPECT_EQ(succeeded, std::vector<char>(kWriters, 1));
  // The seed plus 8 writers with 15 identities each: 1 + 2 * 4 * 15 = 121.
  EXPECT_EQ(listed(store_).size(), 1u + 2 * kWriters * kEach);
}

TEST_F(CredentialIdentityStoreTest, ADamagedStoreIsRefusedUntouchedAndSetAsideByAReplace) {
  const std::string path = *store_.path();
  // Each case pairs the file's bytes with a part of the expected message. The last one is
  // well-formed JSON apart from its 0xff byte, so it gets "not JSON" only because the encoding is
  // validated.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"{\"version\":1,", "not JSON"},
      {"[]", "not a JSON object"},
      {R"({"version":2,"provider":"com.example.provider","identities":[]})", "not version 1"},
      {R"({"version":1,"provider":"com.example.other","identities":[]})",
       "not the store of com.example.provider"},
      {R"({"version":1,"provider":"com.example.provider","identities":[{"relyingParty":"a"}]})",
       "identity 0 lacks"},
      {R"({"version":1,"provider":"com.example.provider","identities":[{"relyingParty":"a",)"
       R"("userName":"u","credentialID":"0g","userHandle":"00"}]})",
       "not hex"},
      {std::string("{\"version\":1,\"provider\":\"\xff\"}"), "not JSON"},
  };
  // Creates the directories, which write() cannot do.
  ASSERT_EQ(save(store_, {identity("a.example", 1)}), std::nullopt);
  for (std::size_t n = 0; n < cases.size(); ++n) {
    const auto& [bytes, problem] = cases[n];
    SCOPED_TRACE(bytes);
    write(path, bytes);
    // A save merges into what is stored, so it cannot go on without readable contents.
    const std::optional<Error> error = save(store_, {identity("a.example", 2)});
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->code,
              static_cast<std::int64_t>(ASCredentialIdentityStoreErrorCode::InternalError));
    const std::string description = error->localizedDescription();
    EXPECT_NE(description.find(path + " is damaged ("), std::string::npos) << description;
    EXPECT_NE(description.find(problem), std::string::npos) << description;
    EXPECT_NE(description.find("it is left as it is"), std::string::npos) << description;
    Outcome removed;
    store_.removeCredentialIdentities({identity("a.example", 1)}, into(removed));
    EXPECT_EQ(removed.error, error);
    std::optional<Error> read_error;
    EXPECT_TRUE(listed(store_, {}, &read_error).empty());
    EXPECT_EQ(read_error, error);
    // Three failed calls, two of them writes, have left the damaged bytes as they were.
    EXPECT_EQ(contents(path), bytes);

    // A replace does not need the old contents, so it succeeds and leaves a sound store for the
    // next case to damage.
    ASSERT_EQ(replace(store_, {identity("a.example", 3)}), std::nullopt);
    // Every round takes the next number: the first damaged file becomes .damaged.1 and the seventh
    // .damaged.7.
    EXPECT_EQ(contents(path + ".damaged." + std::to_string(n + 1)), bytes);
    EXPECT_EQ(listed(store_), (std::vector<std::string>{"a.example/3/alice/-"}));
  }
}

TEST_F(CredentialIdentityStoreTest, AnotherUsersOrSharedWritableStoreIsNeverUsed) {
  ASSERT_EQ(save(store_, {identity("a.example", 1)}), std::nullopt);
  const std::string path = *store_.path();
  const std::string directory = fs::path(path).parent_path().native();
  const std::string before = contents(path);
  // `text` is only the start of the expected message, so a case may leave out its end.
  struct Case {
    std::string target;
    mode_t mode;
    bool other_owner;
    std::string text;
  };
  // 0620 lets the group write to the file; 0703 lets others write to the directory, where they
  // could swap the file.
  std::vector<Case> cases = {
      {path, 0620, false,
       "Refusing the credential identity store " + path +
           ": group or others can write to it (mode 0620)"},
      {directory, 0703, false,
       "Refusing the credential identity store " + directory +
           ": group or others can write to it (mode 0703)"},
  };
  // Giving a file to another user takes root, so the ownership cases are added only when the test
  // runs as root.
  if (::geteuid() == 0) {
    cases.push_back({path, 0600, true,
                     "The credential identity store " + path +
                         " belongs to uid 65534, not to this user (uid 0); it is left as it is"});
    cases.push_back({directory, 0700, true,
                     "The credential identity store " + directory + " belongs to uid 65534"});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ASSERT_EQ(::chmod(c.target.c_str(), c.mode), 0);
    if (c.other_owner) {
      ASSERT_EQ(::chown(c.target.c_str(), 65534, 65534), 0);
    }
    // A replace may set a damaged file aside, but it gets no such exception for a wrong owner or
    // mode.
    for (const bool replacing : {false, true}) {
      const std::optional<Error> error =
          replacing ? replace(store_, {}) : save(store_, {identity("b.example", 1)});
      ASSERT_TRUE(error.has_value());
      EXPECT_EQ(error->localizedDescription().substr(0, c.text.size()), c.text);
    }
    std::optional<Error> read_error;
    EXPECT_TRUE(listed(store_, {}, &read_error).empty());
    EXPECT_TRUE(read_error.has_value());
    // The cases share one store, so owner and mode are put back before the next one; otherwise
    // that one could be refused for this one's reason. Without root this chown names the current
    // owner and changes nothing.
    ASSERT_EQ(::chown(c.target.c_str(), ::geteuid(), ::getegid()), 0);
    ASSERT_EQ(::chmod(c.target.c_str(), c.target == path ? 0600 : 0700), 0);
    // The refused writes, the replace with an empty list included, have neither changed the file
    // nor set it aside.
    EXPECT_EQ(contents(path), before);
    EXPECT_FALSE(fs::exists(path + ".damaged.1"));
  }
}

}  // namespace
}  // namespace platform
