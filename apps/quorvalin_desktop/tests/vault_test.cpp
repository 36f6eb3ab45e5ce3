// The vault on real files: what add() returns from survives the process, the files are
// owner-only, lookups keep to their relying party, and two writers at once lose nothing.
#include "apps/quorvalin_desktop/vault/vault.hpp"

#include <thread>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "testing/temporary_directory.hpp"

namespace quorvalin_desktop {
namespace {

using test_support::TemporaryDirectory;

StoredCredential credential(std::uint8_t id, std::string rp_id) {
  const Bytes key = {0x30, 0x2E, id, 0x00, 0xFF};
  return StoredCredential{
      {id, 0xC0, 0xDE}, std::move(rp_id), "user" + std::to_string(id), {0x07, id}, -7,
      SecretBytes(key)};
}

void expect_same(const std::optional<StoredCredential>& found, const StoredCredential& expected) {
  ASSERT_TRUE(found);
  EXPECT_EQ(found->credential_id, expected.credential_id);
  EXPECT_EQ(found->rp_id, expected.rp_id);
  EXPECT_EQ(found->user_name, expected.user_name);
  EXPECT_EQ(found->user_handle, expected.user_handle);
  EXPECT_EQ(found->algorithm, expected.algorithm);
  EXPECT_TRUE(std::ranges::equal(found->private_key.view(), expected.private_key.view()));
}

mode_t mode_of(const std::string& path) {
  struct stat metadata {};
  EXPECT_EQ(::stat(path.c_str(), &metadata), 0) << path;
  return metadata.st_mode & 07777;
}

class VaultTest : public ::testing::Test {
 protected:
  TemporaryDirectory directory_;
  const std::string path_ = directory_ / "group/sub/vault.sqlite3";
};

// The child stores a credential and ends without closing anything, as a crash would; the next
// process still finds it.
TEST_F(VaultTest, ACredentialIsDurableOnceAddReturns) {
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    Vault vault(path_);
    vault.add(credential(1, "example.com"));
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  Vault reopened(path_);
  expect_same(reopened.find("example.com", credential(1, "example.com").credential_id),
              credential(1, "example.com"));
  EXPECT_EQ(reopened.size(), 1u);
}

TEST_F(VaultTest, FileAndNewDirectoriesAreOwnerOnly) {
  ::close(::open((directory_ / "loose").c_str(), O_CREAT | O_WRONLY, 0666));
  ::chmod((directory_ / "loose").c_str(), 0644);
  {
    Vault vault(path_);
    vault.add(credential(1, "example.com"));
    Vault existing(directory_ / "loose");
  }
  EXPECT_EQ(mode_of(path_), 0600u);
  EXPECT_EQ(mode_of(directory_ / "group"), 0700u);
  EXPECT_EQ(mode_of(directory_ / "group/sub"), 0700u);
  EXPECT_EQ(mode_of(directory_ / "loose"), 0600u) << "an existing file is tightened";
}

TEST_F(VaultTest, LookupsKeepToTheRelyingParty) {
  Vault vault(path_);
  vault.add(credential(1, "a.example"));
  vault.add(credential(2, "b.example"));
  vault.add(credential(3, "a.example"));
  vault.add(credential(4, "b.example"));

  EXPECT_FALSE(vault.find("b.example", credential(1, "").credential_id));
  expect_same(vault.most_recent("a.example"), credential(3, "a.example"));
  expect_same(vault.most_recent("a.example",
                                {credential(1, "").credential_id, credential(4, "").credential_id}),
              credential(1, "a.example"));
  EXPECT_FALSE(vault.most_recent("a.example", {credential(2, "").credential_id}));
  EXPECT_FALSE(vault.most_recent("c.example"));
}

TEST_F(VaultTest, ACredentialIdIsStoredOnce) {
  Vault vault(path_);
  vault.add(credential(1, "a.example"));
  try {
    vault.add(credential(1, "b.example"));
    FAIL() << "a second credential with the same ID was stored";
  } catch (const VaultError& error) {
    EXPECT_STREQ(error.what(),
                 "vault query failed: UNIQUE constraint failed: credentials.credential_id");
  }
  EXPECT_EQ(vault.size(), 1u);
}

TEST_F(VaultTest, TwoWritersAtOnceLoseNothing) {
  constexpr int kEach = 40;
  auto write = [this](std::uint8_t first) {
    Vault vault(path_);
    for (int i = 0; i < kEach; ++i) {
      vault.add(credential(static_cast<std::uint8_t>(first + i), "example.com"));
    }
  };
  std::thread a(write, 0);
  std::thread b(write, 100);
  a.join();
  b.join();
  Vault vault(path_);
  EXPECT_EQ(vault.size(), 2u * kEach);
  for (int i = 0; i < kEach; ++i) {
    EXPECT_TRUE(
        vault.find("example.com", credential(static_cast<std::uint8_t>(i), "").credential_id));
    EXPECT_TRUE(vault.find("example.com",
                           credential(static_cast<std::uint8_t>(100 + i), "").credential_id));
  }
}

}  // namespace
}  // namespace quorvalin_desktop
