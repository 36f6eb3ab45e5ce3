// The allocator's rules against a recording heap: which system call serves a request, what is
// wiped and when, and what a failure leaves behind.

#include "zeroizing_alloc/allocation_rules.hpp"

#include <cstring>

#include <gtest/gtest.h>

#include "zeroizing_alloc/tests/recording_heap.hpp"

namespace zeroizing_alloc {
namespace {

using testing::HeapCall;
using testing::RecordingHeap;

// Spelled out apart from rules::kMaxAlignment, so that a change to that limit shows up as a
// failing test.
constexpr std::size_t kGiB2 = std::size_t{1} << 31;

TEST(AllocationRules, ReleaseWipesTheRequestedSizeBeforeFreeing) {
  RecordingHeap heap;
  void* block = rules::allocate(heap, 32, 8);
  ASSERT_NE(block, nullptr);
  // A non-zero fill, since fresh memory may happen to be zero already and would then look wiped.
  std::memset(block, 0x5A, 32);

  rules::release(heap, block, 32, 8);

  // The first call is the allocation, so the wipe and the free are at indexes 1 and 2.
  ASSERT_EQ(heap.calls.size(), 3u);
  EXPECT_EQ(heap.calls[1].what, "wipe");
  EXPECT_EQ(heap.calls[1].block, block);
  EXPECT_EQ(heap.calls[1].size, 32u);
  EXPECT_EQ(heap.calls[2].what, "free");
  EXPECT_EQ(heap.calls[2].block, block);
  EXPECT_TRUE(heap.calls[2].zero_when_freed);
}

TEST(AllocationRules, ReleaseOfNullDoesNothing) {
  RecordingHeap heap;
  rules::release(heap, nullptr, 32, 8);
  EXPECT_TRUE(heap.calls.empty());
}

// Each row goes through allocate and allocate_zeroed, which must choose the same path. For {3, 4},
// malloc's alignment would do but 4 > 3, so the request is not plain and asks for max(4, 8) = 8.
// For {0, 1}, 1 > 0 sends even an empty request to posix_memalign.
TEST(AllocationRules, RequestsAreServedByMallocOnlyWhenItsAlignmentCoversThem) {
  struct Case {
    std::size_t size, alignment;
    const char* allocate_call;  // what allocate uses
    const char* zeroed_call;    // what allocate_zeroed uses
    std::size_t memalign_alignment;
  };
  const Case cases[] = {
      {24, 8, "malloc", "calloc", 0},
      {16, 16, "malloc", "calloc", 0},
      {1, 1, "malloc", "calloc", 0},
      {8, 16, "posix_memalign", "posix_memalign", 16},   // alignment above the size
      {64, 32, "posix_memalign", "posix_memalign", 32},  // above malloc's own alignment
      {3, 4, "posix_memalign", "posix_memalign", 8},     // raised to a pointer's alignment
      {0, 1, "posix_memalign", "posix_memalign", 8},
      {100, 4096, "posix_memalign", "posix_memalign", 4096},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.size << " bytes, alignment " << c.alignment);
    RecordingHeap heap;
    void* plain = rules::allocate(heap, c.size, c.alignment);
    void* zeroed = rules::allocate_zeroed(heap, c.size, c.alignment);
    ASSERT_NE(plain, nullptr);
    ASSERT_NE(zeroed, nullptr);
    // Two calls in all: on the aligned path allocate_zeroed clears the block with memset, which
    // does not go through the heap.
    ASSERT_EQ(heap.calls.size(), 2u);
    EXPECT_EQ(heap.calls[0].what, c.allocate_call);
    EXPECT_EQ(heap.calls[1].what, c.zeroed_call);
    EXPECT_EQ(heap.calls[0].size, c.size);
    EXPECT_EQ(heap.calls[1].size, c.size);
    // The expected value is 0 in the rows served by malloc, which is given no alignment.
    EXPECT_EQ(heap.calls[0].alignment, c.memalign_alignment);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(plain) % c.alignment, 0u);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(zeroed) % c.alignment, 0u);
    const auto* bytes = static_cast<const unsigned char*>(zeroed);
    for (std::size_t i = 0; i < c.size; ++i) {
      ASSERT_EQ(bytes[i], 0) << "byte " << i << " of the zeroed block";
    }
    rules::release(heap, plain, c.size, c.alignment);
    rules::release(heap, zeroed, c.size, c.alignment);
  }
}

// Doubling the limit gives the next power of two. A value in between would trip the assertion on
// the alignment before reaching the limit check.
TEST(AllocationRules, AlignmentsAbove2GiBFailWithoutAskingTheSystem) {
  RecordingHeap heap;
  EXPECT_EQ(rules::allocate(heap, 8, kGiB2 << 1), nullptr);
  EXPECT_EQ(rules::allocate_zeroed(heap, 8, kGiB2 << 1), nullptr);
  EXPECT_TRUE(heap.calls.empty());

  // The forced failure lets the test see the request at the limit without needing a block that is
  // really aligned to 2 GiB.
  heap.fail_next = true;  // 2 GiB itself is still asked for
  EXPECT_EQ(rules::allocate(heap, 8, kGiB2), nullptr);
  ASSERT_EQ(heap.calls.size(), 1u);
  EXPECT_EQ(heap.calls[0].what, "posix_memalign");
  EXPECT_EQ(heap.calls[0].alignment, kGiB2);
}

// Covers both paths of both functions: for 32 bytes, alignment 8 is plain and 64 goes to
// posix_memalign. The single recorded call shows that a failure is neither retried nor passed on
// to the other system call. The aligned zeroed case also needs the null check ahead of the memset.
TEST(AllocationRules, SystemFailuresBecomeNull) {
  struct Case {
    const char* name;
    void* (*call)(RecordingHeap&);
  };
  const Case cases[] = {
      {"plain allocate", [](RecordingHeap& h) { return rules::allocate(h, 32, 8); }},
      {"aligned allocate", [](RecordingHeap& h) { return rules::allocate(h, 32, 64); }},
      {"plain zeroed", [](RecordingHeap& h) { return rules::allocate_zeroed(h, 32, 8); }},
      {"aligned zeroed", [](RecordingHeap& h) { return rules::allocate_zeroed(h, 32, 64); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingHeap heap;
    heap.fail_next = true;
    EXPECT_EQ(c.call(heap), nullptr);
    EXPECT_EQ(heap.calls.size(), 1u);
  }
}

// The new size alone picks the system call, because the old block's path plays no part in
// allocate. With alignment 16, going from 64 to 8 bytes leaves the plain path, since 16 > 8, and
// going from 8 to 64 enters it.
TEST(AllocationRules, ResizeAlwaysMovesAndWipesTheWholeOldBlock) {
  struct Case {
    std::size_t old_size, alignment, new_size;
    const char* new_block_call;  // decided on the new size
  };
  const Case cases[] = {
      {16, 8, 64, "malloc"},          // grow
      {64, 8, 16, "malloc"},          // shrink: copies 16, wipes 64
      {8, 16, 64, "malloc"},          // aligned old block, plain new one
      {64, 16, 8, "posix_memalign"},  // plain old block, aligned new one
      {32, 8, 32, "malloc"},          // same size still moves
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << c.old_size << " -> " << c.new_size << " bytes, alignment " << c.alignment);
    RecordingHeap heap;
    auto* old_block = static_cast<unsigned char*>(rules::allocate(heap, c.old_size, c.alignment));
    ASSERT_NE(old_block, nullptr);
    for (std::size_t i = 0; i < c.old_size; ++i) {
      // The values run from 1 to at most 64, so no byte is zero and a wiped or uncopied one cannot
      // pass for content.
      old_block[i] = static_cast<unsigned char>(i + 1);
    }
    // Drops the first allocation from the record, so that indexes 0 to 2 below are the calls made
    // by resize.
    heap.calls.clear();

    auto* moved = static_cast<unsigned char*>(
        rules::resize(heap, old_block, c.old_size, c.alignment, c.new_size));

    ASSERT_NE(moved, nullptr);
    EXPECT_NE(moved, old_block);
    // Only the kept bytes are compared; after growing, the rest of the new block has no defined
    // content.
    for (std::size_t i = 0; i < std::min(c.old_size, c.new_size); ++i) {
      ASSERT_EQ(moved[i], i + 1) << "byte " << i;
    }
    // The order matters: the new block must exist and hold the copy before the old one is wiped,
    // or a failed allocation would lose the data.
    ASSERT_EQ(heap.calls.size(), 3u);
    EXPECT_EQ(heap.calls[0].what, c.new_block_call);
    EXPECT_EQ(heap.calls[0].size, c.new_size);
    EXPECT_EQ(heap.calls[1].what, "wipe");
    EXPECT_EQ(heap.calls[1].block, old_block);
    EXPECT_EQ(heap.calls[1].size, c.old_size);
    EXPECT_EQ(heap.calls[2].what, "free");
    EXPECT_EQ(heap.calls[2].block, old_block);
    EXPECT_TRUE(heap.calls[2].zero_when_freed);
    rules::release(heap, moved, c.new_size, c.alignment);
  }
}

TEST(AllocationRules, FailedResizeLeavesTheOldBlockUntouched) {
  RecordingHeap heap;
  auto* block = static_cast<char*>(rules::allocate(heap, 16, 8));
  ASSERT_NE(block, nullptr);
  // Fifteen characters and the terminator fill the 16 bytes exactly, so the string comparison
  // below stays inside the block.
  std::memcpy(block, "fifteen chars..", 16);
  heap.calls.clear();

  heap.fail_next = true;
  EXPECT_EQ(rules::resize(heap, block, 16, 8, 64), nullptr);

  ASSERT_EQ(heap.calls.size(), 1u);  // only the failed malloc: no wipe, no free
  EXPECT_EQ(heap.calls[0].what, "malloc");
  EXPECT_STREQ(block, "fifteen chars..");
  // After a failed resize the caller still owns the old block and has to release it with its old
  // size.
  rules::release(heap, block, 16, 8);
}

}  // namespace
}  // namespace zeroizing_alloc
