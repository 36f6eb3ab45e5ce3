#pragma once
// Converts a parsed JSON value into a record, walking the record's field list.
//
// Keys match exactly, case included; every field is required (an optional one may hold null);
// other keys are ignored; when a key occurs twice its last value counts. Byte strings are arrays
// of integers 0 to 255, except `WindowHandleQueryResponse.handle`, which is base64 text (standard
// alphabet, trailing '=' optional). A text that decodes to ill-formed UTF-8 does not convert.

#include "autofill_interface/records.hpp"
#include "autofill_provider/messages/json_allocator.hpp"
#include "autofill_provider/messages/read_result.hpp"

namespace autofill_provider {

// Gives the record, or the conversion error text naming the offending field. Thread-safe; reads
// `payload` only. Instantiated for every record in interface/records.hpp.
template <class Record>
ReadResult<Record> convert_payload(const JsonValue& payload);

}  // namespace autofill_provider
