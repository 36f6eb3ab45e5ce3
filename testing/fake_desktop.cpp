// A stand-in for the desktop application in the controller's tests: a real program that the
// workspace can launch and list. It appends one line to the file named by QV_FAKE_DESKTOP_MARKER
// (when set), says it has finished launching (READY=1 through sd_notify) and then waits to be
// killed, for at most a minute.

#include <cstdio>
#include <cstdlib>

#include <systemd/sd-daemon.h>
#include <unistd.h>

int main() {
  if (const char* marker = std::getenv("QV_FAKE_DESKTOP_MARKER")) {
    if (FILE* file = std::fopen(marker, "a")) {
      std::fprintf(file, "launched %d\n", static_cast<int>(getpid()));
      std::fclose(file);
    }
  }
  sd_notify(0, "READY=1");
  sleep(60);
  return 0;
}
