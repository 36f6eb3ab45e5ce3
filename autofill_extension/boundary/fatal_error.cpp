#include "autofill_extension/boundary/fatal_error.hpp"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace autofill_extension {

void fatal_error(std::string_view description, SourceLocation where) {
  // One write of one composed line, so that nothing interleaves with other threads' output.
  const std::string line = "Fatal error: " + std::string(description) + " (at " +
                           where.file_name() + ":" + std::to_string(where.line()) + " in " +
                           where.function_name() + ")\n";
  std::fputs(line.c_str(), stderr);
  std::fflush(stderr);
  std::abort();
}

}  // namespace autofill_extension
