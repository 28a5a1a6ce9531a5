// The run's control between intervals: the stop signals, the time limit and
// the progress line.
#include <unistd.h>

#include <csignal>
#include <cstdio>

#include "resume/resume.h"

namespace {

volatile std::sig_atomic_t stopSignal = 0;

constexpr char kIntText[] =
    "\nSIGINT: the run stops once the frame interval under way is done (a second signal stops "
    "it at once)\n";
constexpr char kTermText[] =
    "\nSIGTERM: the run stops once the frame interval under way is done (a second signal stops "
    "it at once)\n";

// The first signal asks for a stop at the end of the interval, and says so
// at once (write is all a handler may use); a second one will not wait.
extern "C" void OnStopSignal(int signal) {
  if (stopSignal == 0) {
    stopSignal = signal;
    const bool interrupt = signal == SIGINT;
    const ssize_t written = write(2, interrupt ? kIntText : kTermText,
                                  interrupt ? sizeof kIntText - 1 : sizeof kTermText - 1);
    (void)written;
    return;
  }
  _exit(128 + signal);
}

}  // namespace

void InstallStopSignals() {
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  // Reads and writes under way go on: the interval is finished as it
  // would be without the signal.
  action.sa_flags = SA_RESTART;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

int StopSignal() {
  return stopSignal;
}

bool TimeLimitReached(double elapsed, double longest, double checkpoint, double limit) {
  return elapsed + longest + checkpoint > limit;
}

std::string ProgressText(int done, int total, double pointsPerSecond, double secondsLeft) {
  const int percent = total > 0 ? static_cast<int>(100.0 * done / total) : 100;
  const long left = secondsLeft > 0 ? static_cast<long>(secondsLeft + 0.5) : 0;
  return Format("interval %d of %d (%d%%), %.3g points/s, %ld:%02ld:%02ld left", done, total,
                percent, pointsPerSecond, left / 3600, left / 60 % 60, left % 60);
}
