// The process-wide entry points on the real system allocator.

#include <cstdint>
#include <cstring>

#include <gtest/gtest.h>

#include "zeroizing_alloc/zeroizing_alloc.hpp"

namespace zeroizing_alloc {
namespace {

bool aligned(const void* block, std::size_t alignment) {
  return reinterpret_cast<std::uintptr_t>(block) % alignment == 0;
}

// A pointer can't be compared with a function declared elsewhere at a glance, so this pins down
// that releases end up in clear_bytes.
TEST(EntryPoints, WiperIsClearBytes) {
  EXPECT_EQ(WIPER, &clear_bytes);
}

TEST(EntryPoints, ClearBytesZeroesExactlyTheRange) {
  unsigned char bytes[16];
  // The 0xFF fill makes untouched bytes distinguishable: only bytes 4 to 11 may turn zero, while 0
  // to 3 and 12 to 15 guard both ends.
  std::memset(bytes, 0xFF, sizeof bytes);
  clear_bytes(bytes + 4, 8);
  for (std::size_t i = 0; i < sizeof bytes; ++i) {
    EXPECT_EQ(bytes[i], i >= 4 && i < 12 ? 0 : 0xFF) << "byte " << i;
  }
}

TEST(EntryPoints, AlignedBlocksKeepTheirAlignmentThroughResize) {
  auto* block = static_cast<char*>(allocate(40, 64));
  ASSERT_NE(block, nullptr);
  EXPECT_TRUE(aligned(block, 64));
  // Eight bytes are the seven letters plus the terminator, which EXPECT_STREQ needs after the
  // move.
  std::memcpy(block, "passkey", 8);

  block = static_cast<char*>(resize(block, 40, 64, 4000));
  ASSERT_NE(block, nullptr);
  EXPECT_TRUE(aligned(block, 64));
  EXPECT_STREQ(block, "passkey");
  // The size is now 4000, not 40; resize has already released the old block.
  release(block, 4000, 64);

  // An alignment of 256 takes the posix_memalign path, which doesn't zero memory itself.
  auto* zeroed = static_cast<unsigned char*>(allocate_zeroed(300, 256));
  ASSERT_NE(zeroed, nullptr);
  EXPECT_TRUE(aligned(zeroed, 256));
  for (std::size_t i = 0; i < 300; ++i) {
    ASSERT_EQ(zeroed[i], 0) << "byte " << i;
  }
  release(zeroed, 300, 256);
}

TEST(EntryPoints, UnservableAlignmentFails) {
  // 2^32 is a power of two, so it passes the assertion and must fail as null instead.
  EXPECT_EQ(allocate(8, std::size_t{1} << 32), nullptr);
  EXPECT_EQ(allocate_zeroed(8, std::size_t{1} << 32), nullptr);
}

#ifndef NDEBUG
// NDEBUG removes the assertion, so this death test exists only in builds that keep it.
TEST(EntryPointsDeathTest, AlignmentMustBeANonZeroPowerOfTwo) {
  for (std::size_t alignment : {std::size_t{0}, std::size_t{3}, std::size_t{24}}) {
    SCOPED_TRACE(alignment);
    EXPECT_DEATH(allocate(8, alignment), "alignment must be a non-zero power of two");
  }
}
#endif

}  // namespace
}  // namespace zeroizing_alloc
