// Prints NSLocalizedString's text for each KEY, one line each, as the main bundle of a real process
// finds it.
//   strings_probe KEY...
#include <cstdio>

#include "platform/foundation/localized_string.hpp"

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const auto text = platform::NSLocalizedString(argv[i], "", "", "probe");
    std::printf("%s\n", text.c_str());
  }
  return 0;
}
