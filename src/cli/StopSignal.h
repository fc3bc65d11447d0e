#pragma once

#include <signal.h>

namespace zxpix::cli {

// SIGINT, SIGTERM and SIGHUP as a flag and a self-pipe: the handler only records the signal and
// writes a byte, and the thread that waits on the pipe does the rest. A signal that was ignored
// when the process started is left ignored. Other threads may write to the pipe too (Wake) to
// end that wait. One instance per process, living as long as the run.
class StopSignal {
 public:
  StopSignal();
  ~StopSignal();
  StopSignal(const StopSignal&) = delete;
  StopSignal& operator=(const StopSignal&) = delete;

  // The first signal received, or 0.
  int Received() const;
  // Ends the current or next Wait. Safe from any thread.
  void Wake();
  // Returns after a signal, a Wake or `timeout_ms` (-1: no limit), whichever comes first.
  void Wait(int timeout_ms);

  // Blocks the stop signals in the calling thread while it lives, so that threads started
  // meanwhile inherit the block and leave the signals to the waiting thread.
  class Blocker {
   public:
    Blocker();
    ~Blocker();
    Blocker(const Blocker&) = delete;
    Blocker& operator=(const Blocker&) = delete;

   private:
    sigset_t saved_;
  };

 private:
  struct sigaction old_[3];
};

}  // namespace zxpix::cli
