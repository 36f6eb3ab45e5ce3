// A stand-in application for the workspace tests. When QV_STUB_MESSAGE is set it writes that line
// to standard error first, as an application says why it cannot start. When QV_STUB_READY names a
// file it writes its process id there (whole, through a rename), so a test knows it started with
// the inherited environment. Then it says it has finished launching (READY=1 through sd_notify),
// unless QV_STUB_LAUNCH is "never" (it never says so) or "exit" (it exits instead); with
// "ready-then-exit" it exits once it has said so. Then it waits
// to be stopped, but never longer than a minute, so that an interrupted test leaves nothing
// running.
#include <cstdio>
#include <cstdlib>
#include <string>

#include <systemd/sd-daemon.h>
#include <unistd.h>

int main() {
  if (const char* message = std::getenv("QV_STUB_MESSAGE")) {
    std::fprintf(stderr, "%s\n", message);
  }
  if (const char* ready = std::getenv("QV_STUB_READY")) {
    const std::string partial = std::string(ready) + ".partial";
    if (std::FILE* file = std::fopen(partial.c_str(), "w")) {
      std::fprintf(file, "%d\n", static_cast<int>(getpid()));
      std::fclose(file);
      std::rename(partial.c_str(), ready);
    }
  }
  const char* launch = std::getenv("QV_STUB_LAUNCH");
  const std::string mode = launch != nullptr ? launch : "";
  if (mode == "exit") {
    return 0;
  }
  if (mode != "never") {
    sd_notify(0, "STATUS=starting");
    sd_notify(0, "READY=1");
  }
  if (mode == "ready-then-exit") {
    return 0;
  }
  for (int second = 0; second < 60; ++second) {
    sleep(1);
  }
  return 0;
}
