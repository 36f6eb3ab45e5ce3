/*
 * Turns the textual host settings into a system version, a screen frame, a window and a mouse
 * position. applyHostSettings works in two phases: every text is parsed into locals first, each
 * failure returning its message at once, and the process-wide version, screen and mouse are set
 * only after the last check. The numeric texts all go through numbers(), whose callers then judge
 * count and range.
 */
#include "apps/quorvalin_autofill/host_settings.hpp"

#include <cmath>
#include <cstdlib>
#include <sstream>
#include <vector>

#include "platform/appkit/screen.hpp"
#include "platform/foundation/process_info.hpp"

namespace quorvalin_autofill {

namespace {

constexpr platform::CGRect kDefaultScreen{{0, 0}, {1920, 1080}};

// A sheet of the default size in the middle of `screen`, whole points.
platform::CGRect centredSheet(const platform::CGRect& screen) {
  // On the default screen this gives x = (1920 - 480) / 2 = 720 and y = (1080 - 360) / 2 = 360. A
  // screen smaller than the sheet gives a negative offset, so the sheet overhangs it on both
  // sides.
  const double x = screen.origin.x + std::floor((screen.size.width - kSheetWidth) / 2);
  const double y = screen.origin.y + std::floor((screen.size.height - kSheetHeight) / 2);
  return {{x, y}, {kSheetWidth, kSheetHeight}};
}

// Splits `text` at `separator` into finite numbers; nothing when any part is not one.
std::optional<std::vector<double>> numbers(const std::string& text, char separator) {
  std::vector<double> values;
  std::stringstream in(text);
  std::string part;
  while (std::getline(in, part, separator)) {
    char* end = nullptr;
    const double value = std::strtod(part.c_str(), &end);
    // The empty check is needed because strtod consumes nothing of "" and so ends exactly at its
    // end; "15..1" would otherwise pass with a zero in the middle.
    if (part.empty() || end != part.c_str() + part.size() || !std::isfinite(value)) {
      return std::nullopt;
    }
    values.push_back(value);
  }
  // getline yields no last empty part, so "10,20," would read as two good numbers without this
  // check. An empty text returns an empty list, which callers refuse by its size.
  if (!text.empty() && text.back() == separator) {
    return std::nullopt;
  }
  return values;
}

std::optional<platform::OperatingSystemVersion> parseVersion(const std::string& text) {
  const auto parts = numbers(text, '.');
  if (!parts || parts->empty() || parts->size() > 3) {
    return std::nullopt;
  }
  platform::OperatingSystemVersion version;
  std::int64_t* fields[] = {&version.majorVersion, &version.minorVersion, &version.patchVersion};
  for (std::size_t i = 0; i < parts->size(); ++i) {
    const double value = (*parts)[i];
    // A part can still be fractional through an exponent, as "15e-1" is 1.5. The upper bound keeps
    // the cast to an integer exact.
    if (value < 0 || value != std::floor(value) || value > 1e6) {
      return std::nullopt;
    }
    *fields[i] = static_cast<std::int64_t>(value);
  }
  return version;
}

}  // namespace

std::optional<std::string> applyHostSettings(const HostSettings& settings,
                                             AppliedSettings& applied) {
  const auto version = parseVersion(settings.osVersion);
  if (!version) {
    return "--os-version must be MAJOR[.MINOR[.PATCH]], got \"" + settings.osVersion + "\"";
  }
  std::optional<platform::CGRect> screen = kDefaultScreen;
  if (settings.screen) {
    const auto size = numbers(*settings.screen, 'x');
    if (!size || size->size() != 2 || (*size)[0] <= 0 || (*size)[1] <= 0) {
      return "--screen must be WIDTHxHEIGHT, got \"" + *settings.screen + "\"";
    }
    screen = platform::CGRect{{0, 0}, {(*size)[0], (*size)[1]}};
  }
  // Comes after the parsing, so --no-screen wins over --screen, yet a malformed --screen is still
  // refused.
  if (settings.noScreen) {
    screen.reset();
  }
  if (settings.window && settings.noWindow) {
    return "--window and --no-window exclude each other";
  }
  std::shared_ptr<platform::Window> window;
  if (!settings.noWindow) {
    window = std::make_shared<platform::Window>(centredSheet(screen.value_or(kDefaultScreen)));
  }
  if (settings.window) {
    const auto frame = numbers(*settings.window, ',');
    if (!frame || frame->size() != 4 || (*frame)[2] < 0 || (*frame)[3] < 0) {
      return "--window must be X,Y,WIDTH,HEIGHT, got \"" + *settings.window + "\"";
    }
    window = std::make_shared<platform::Window>(
        platform::CGRect{{(*frame)[0], (*frame)[1]}, {(*frame)[2], (*frame)[3]}});
  }
  std::optional<platform::CGPoint> mouse;  // none: the X server's pointer, if any
  if (settings.mouse) {
    const auto point = numbers(*settings.mouse, ',');
    if (!point || point->size() != 2) {
      return "--mouse must be X,Y, got \"" + *settings.mouse + "\"";
    }
    mouse = platform::CGPoint{(*point)[0], (*point)[1]};
  }
  platform::ProcessInfo::processInfo().setOperatingSystemVersion(*version);
  platform::Display::setMainScreenFrame(screen);
  if (mouse) {
    platform::Display::setMouseLocation(*mouse);
  } else {
    platform::Display::clearMouseLocation();
  }
  applied.window = std::move(window);
  return std::nullopt;
}

}  // namespace quorvalin_autofill
