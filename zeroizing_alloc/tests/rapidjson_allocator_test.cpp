// RapidJSON's allocator concept served by the wiping allocator.

#include "zeroizing_alloc/rapidjson_allocator.hpp"

#include <cstdint>
#include <cstring>
#include <string>

#include <gtest/gtest.h>
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

namespace zeroizing_alloc {
namespace {

using Pool = rapidjson::MemoryPoolAllocator<RapidJsonAllocator>;
using Document = rapidjson::GenericDocument<rapidjson::UTF8<>, Pool, RapidJsonAllocator>;
using Buffer = rapidjson::GenericStringBuffer<rapidjson::UTF8<>, RapidJsonAllocator>;

TEST(RapidJsonAllocator, BlocksAreAlignedAndEmptyRequestsGiveNull) {
  RapidJsonAllocator allocator;
  EXPECT_EQ(allocator.Malloc(0), nullptr);
  // Five bytes is less than the alignment checked below, so a small request must not lower it.
  void* block = allocator.Malloc(5);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % 16, 0u);
  RapidJsonAllocator::Free(block);
  RapidJsonAllocator::Free(nullptr);
}

TEST(RapidJsonAllocator, ReallocMovesAndKeepsTheContents) {
  struct Case {
    std::size_t from, to;
  };
  // Growing, shrinking and an unchanged size: even 64 -> 64 has to give a new block.
  for (const Case c : {Case{8, 300}, Case{300, 8}, Case{64, 64}}) {
    SCOPED_TRACE(::testing::Message() << c.from << " -> " << c.to);
    RapidJsonAllocator allocator;
    auto* block = static_cast<unsigned char*>(allocator.Malloc(c.from));
    for (std::size_t i = 0; i < c.from; ++i) {
      // The cast wraps at 256, so in the 300-byte case byte 256 holds 0 again; the check below
      // applies the same cast.
      block[i] = static_cast<unsigned char>(i);
    }
    auto* moved = static_cast<unsigned char*>(allocator.Realloc(block, c.from, c.to));
    ASSERT_NE(moved, nullptr);
    EXPECT_NE(moved, block);
    // Only the shared prefix is defined: 8 bytes for both 8 -> 300 and 300 -> 8.
    for (std::size_t i = 0; i < std::min(c.from, c.to); ++i) {
      ASSERT_EQ(moved[i], static_cast<unsigned char>(i)) << "byte " << i;
    }
    // The header followed the move: a second resize still knows the size.
    moved = static_cast<unsigned char*>(allocator.Realloc(moved, c.to, c.to + 1));
    EXPECT_EQ(moved[0], 0);
    RapidJsonAllocator::Free(moved);
  }
}

TEST(RapidJsonAllocator, ReallocOfNullAllocatesAndToZeroFrees) {
  RapidJsonAllocator allocator;
  void* block = allocator.Realloc(nullptr, 0, 32);
  ASSERT_NE(block, nullptr);
  std::memset(block, 1, 32);
  // Resizing to zero has already freed the block, so a Free after this would be a double free.
  EXPECT_EQ(allocator.Realloc(block, 32, 0), nullptr);
}

TEST(RapidJsonAllocator, DocumentsParseAndWriteThroughIt) {
  // Big enough that the parser's stack grows and the pool takes several chunks.
  std::string json = "[";
  for (int i = 0; i < 2000; ++i) {
    // No spaces are added, because the writer's compact output is compared with this text byte for
    // byte. For i = 1 the piece is ,{"rpId":"example.com","n":1}.
    json += (i == 0 ? "" : ",") + std::string(R"({"rpId":"example.com","n":)") + std::to_string(i) +
            "}";
  }
  json += "]";

  // Parsed values live in the pool, which takes its chunks from RapidJsonAllocator; the parser's
  // stack uses that allocator directly.
  Document document;
  document.Parse(json.c_str());
  ASSERT_FALSE(document.HasParseError());
  ASSERT_EQ(document.Size(), 2000u);
  EXPECT_EQ(document[1999]["n"].GetInt(), 1999);

  Buffer buffer;
  // The last template argument puts the writer's own nesting stack on the wiping allocator too,
  // not just the output buffer.
  rapidjson::Writer<Buffer, rapidjson::UTF8<>, rapidjson::UTF8<>, RapidJsonAllocator> writer(
      buffer);
  document.Accept(writer);
  // Equality relies on members keeping their parsed order.
  EXPECT_EQ(std::string(buffer.GetString(), buffer.GetSize()), json);
}

}  // namespace
}  // namespace zeroizing_alloc
