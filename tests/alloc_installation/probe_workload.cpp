// A stand-in for the core's heap use, built twice into shared libraries: once with the wiping
// allocator installed (as the core is) and once without, as the control. Everything it allocates
// is filled with non-zero bytes and released before it returns.

#include <array>
#include <cstring>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "zeroizing_alloc/rapidjson_allocator.hpp"
#include "zeroizing_alloc/zeroizing_alloc.hpp"

#define QV_PROBE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

using Pool = rapidjson::MemoryPoolAllocator<zeroizing_alloc::RapidJsonAllocator>;
using Document =
    rapidjson::GenericDocument<rapidjson::UTF8<>, Pool, zeroizing_alloc::RapidJsonAllocator>;
using Buffer =
    rapidjson::GenericStringBuffer<rapidjson::UTF8<>, zeroizing_alloc::RapidJsonAllocator>;

struct alignas(64) OverAligned {
  char bytes[100];
};

// Keeps the optimiser from dropping allocations whose contents are never read.
volatile std::size_t sink;

void growing_containers() {
  std::string text;
  for (int i = 0; i < 200; ++i) {
    text += "user-handle-bytes-";
  }
  // Members that libstdc++ also carries compiled: the library must use its own copies.
  std::string edited(100, 'e');
  edited.insert(10, std::string(300, 'i'));
  edited.replace(0, 5, std::string(700, 'j'));
  edited.reserve(5000);
  std::vector<unsigned char> bytes;
  for (int i = 0; i < 5000; ++i) {
    bytes.push_back(static_cast<unsigned char>(i % 250 + 1));
  }
  std::map<std::string, std::string> fields;
  for (int i = 0; i < 20; ++i) {
    fields[std::string(40, static_cast<char>('a' + i))] = std::string(60, 's');
  }
  sink = text.size() + edited.size() + bytes.size() + fields.size();
}

void every_operator_form() {
  auto shared = std::make_shared<std::array<char, 100>>();
  shared->fill('p');
  auto array = std::make_unique<char[]>(333);  // unsized delete[]
  std::memset(array.get(), 'q', 333);
  auto aligned = std::make_unique<OverAligned>();  // aligned new and delete
  std::memset(aligned->bytes, 'r', sizeof aligned->bytes);
  std::unique_ptr<std::string[]> with_cookie(new std::string[3]);  // array with a count cookie
  with_cookie[0].assign(50, 't');
  std::unique_ptr<char[]> nothrow(new (std::nothrow) char[77]);
  std::memset(nothrow.get(), 'u', 77);
  sink = shared->size() + aligned->bytes[5] + with_cookie[0].size() + nothrow[3];
}

void json_document() {
  std::string json = R"({"rpId":"example.com","userHandle":")" + std::string(300, 'h') +
                     R"(","signature":")" + std::string(500, 'g') + R"("})";
  Document document;
  document.Parse(json.c_str());
  Buffer buffer;
  rapidjson::Writer<Buffer, rapidjson::UTF8<>, rapidjson::UTF8<>,
                    zeroizing_alloc::RapidJsonAllocator>
      writer(buffer);
  document.Accept(writer);
  sink = buffer.GetSize();
}

void direct_entry_points() {
  auto* block = static_cast<char*>(zeroizing_alloc::allocate(24, 8));
  std::memset(block, 'v', 24);
  block = static_cast<char*>(zeroizing_alloc::resize(block, 24, 8, 4096));
  std::memset(block, 'w', 4096);
  zeroizing_alloc::release(block, 4096, 8);
}

}  // namespace

QV_PROBE_EXPORT void qv_alloc_probe_run() {
  growing_containers();
  every_operator_form();
  json_document();
  direct_entry_points();
}

// A block made with this library's operator new[]; for mixed-pair tests.
QV_PROBE_EXPORT char* qv_alloc_probe_new_block(std::size_t size) {
  return new char[size];
}

// Releases with this library's operator delete[] a block that may come from anywhere that
// allocates with malloc.
QV_PROBE_EXPORT void qv_alloc_probe_delete_block(char* block) {
  delete[] block;
}
