#pragma once
// The one place that chooses where the JSON reader's and writer's memory comes from. Every
// document, value and writer of the provider messages is declared through these aliases, so a
// different allocator (for instance one that wipes what it releases) is swapped in here alone.

#include <rapidjson/allocators.h>
#include <rapidjson/document.h>
#include <rapidjson/encodings.h>

#include "zeroizing_alloc/rapidjson_allocator.hpp"

namespace autofill_provider {

// Backs the writer's stack, the parser's stack and the chunks of the value pool. Every block is
// wiped when it is released, since messages carry user handles, signatures and the like.
using JsonAllocator = zeroizing_alloc::RapidJsonAllocator;
// The pool that a document's values and strings live in; released as a whole with the document.
using JsonPoolAllocator = rapidjson::MemoryPoolAllocator<JsonAllocator>;
using JsonValue = rapidjson::GenericValue<rapidjson::UTF8<>, JsonPoolAllocator>;
using JsonDocument =
    rapidjson::GenericDocument<rapidjson::UTF8<>, JsonPoolAllocator, JsonAllocator>;

}  // namespace autofill_provider
