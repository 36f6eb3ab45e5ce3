#pragma once
// Helpers for the vault's tests: keys, and what the vault's files hold on disk.

#include <filesystem>
#include <fstream>
#include <iterator>
#include <span>
#include <string>

#include <sodium.h>

#include "apps/quorvalin_desktop/vault/guarded_bytes.hpp"

namespace quorvalin_desktop::testing_support {

inline GuardedBytes random_vault_key() {
  GuardedBytes key(crypto_aead_xchacha20poly1305_ietf_KEYBYTES);
  crypto_aead_xchacha20poly1305_ietf_keygen(key.data());
  return key;
}

// Every byte of the vault file and of its journal files, as they are on disk now (the shared
// memory index "-shm" holds no content, and readers change it).
inline std::string vault_bytes(const std::string& path) {
  std::string all;
  for (const char* suffix : {"", "-wal", "-journal"}) {
    std::ifstream file(path + suffix, std::ios::binary);
    all.append(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  }
  return all;
}

// Whether `bytes` occur anywhere in the vault's files.
inline bool vault_files_hold(const std::string& path, std::span<const std::uint8_t> bytes) {
  return vault_bytes(path).find(std::string(bytes.begin(), bytes.end())) != std::string::npos;
}

}  // namespace quorvalin_desktop::testing_support
