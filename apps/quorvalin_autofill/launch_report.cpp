/*
 * Explains on standard error why a launched desktop never answered. runExtension takes
 * latestLaunchNumber before the entry point runs and passes it back with the outcome, so that only
 * launches made during that request are reported. Each such record yields either its launch error
 * or the process number with whatever new text its log holds.
 */
#include "apps/quorvalin_autofill/launch_report.hpp"

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "autofill_extension/controller/system_errors.hpp"
#include "platform/appkit/workspace.hpp"

namespace quorvalin_autofill {

namespace {

// The tail is what explains an exit; a chatty program must not flood the caller's terminal.
constexpr std::streamoff kShownBytes = 4096;

// The domain is compared as well as the code, since a code has meaning only within its domain.
// Errors made by the host itself carry another domain and do not match.
bool isDisconnected(const Outcome& outcome) {
  const auto* cancelled =
      std::get_if<platform::ASCredentialProviderExtensionContext::Cancelled>(&outcome);
  return cancelled != nullptr &&
         cancelled->error.domain == autofill_extension::kQuorvalinErrorDomain &&
         cancelled->error.code ==
             static_cast<std::int64_t>(autofill_extension::QuorvalinError::Kind::Disconnected);
}

// What was appended to `path` from `offset` on, at most its last kShownBytes, whole lines.
std::string newText(const std::string& path, std::uintmax_t offset) {
  std::ifstream in(path, std::ios::binary);
  in.seekg(0, std::ios::end);
  const std::streamoff end = in.tellg();
  // Covers a file that cannot be opened as well as one with nothing after the offset, including
  // one now shorter than it was.
  if (!in || end <= static_cast<std::streamoff>(offset)) {
    return {};
  }
  std::streamoff start = static_cast<std::streamoff>(offset);
  // With offset 1000 and end 10000 there are 9000 new bytes, more than 4096, so reading starts at
  // 10000 - 4096 = 5904.
  const bool cut = end - start > kShownBytes;
  if (cut) {
    start = end - kShownBytes;
  }
  in.seekg(start);
  std::ostringstream text;
  text << in.rdbuf();
  std::string shown = text.str();
  if (cut) {
    // The cut can fall inside a line, so the text up to the first newline is dropped. Text without
    // a newline is kept whole, or nothing would be left to show.
    const auto firstLineEnd = shown.find('\n');
    shown.erase(0, firstLineEnd == std::string::npos ? 0 : firstLineEnd + 1);
  }
  return shown;
}

// The cases run from least to most known: no successful launch, no log, an empty log, and finally
// a log with text.
void reportLaunch(const platform::LaunchRecord& launch) {
  if (launch.error) {
    std::fprintf(stderr, "quorvalin-autofill: the desktop application could not be launched: %s\n",
                 launch.error->localizedDescription().c_str());
    return;
  }
  if (!launch.standardErrorLog) {
    std::fprintf(stderr,
                 "quorvalin-autofill: the desktop application was launched (process %d) but never "
                 "accepted a connection\n",
                 static_cast<int>(launch.pid));
    return;
  }
  const std::string text = newText(*launch.standardErrorLog, launch.standardErrorOffset);
  if (text.empty()) {
    std::fprintf(stderr,
                 "quorvalin-autofill: the desktop application was launched (process %d) but never "
                 "accepted a connection; it wrote nothing to %s\n",
                 static_cast<int>(launch.pid), launch.standardErrorLog->c_str());
    return;
  }
  std::fprintf(stderr,
               "quorvalin-autofill: the desktop application was launched (process %d) but never "
               "accepted a connection; it wrote (%s):\n",
               static_cast<int>(launch.pid), launch.standardErrorLog->c_str());
  // Printed line by line so that each can be indented and told apart from the program's own
  // messages.
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    std::fprintf(stderr, "  %s\n", line.c_str());
  }
}

}  // namespace

std::uint64_t latestLaunchNumber() {
  const auto records = platform::Workspace::sharedWorkspace().launchRecords();
  // Relies on the records being in launch order. With none yet the result is 0, so a first launch
  // numbered 1 counts as new.
  return records.empty() ? 0 : records.back().number;
}

void reportLaunchesAfterDisconnect(const Outcome& outcome, std::uint64_t before) {
  if (!isDisconnected(outcome)) {
    return;
  }
  for (const auto& launch : platform::Workspace::sharedWorkspace().launchRecords()) {
    // With before = 3, records 4 and 5 are reported and record 3 is not.
    if (launch.number > before) {
      reportLaunch(launch);
    }
  }
}

}  // namespace quorvalin_autofill
