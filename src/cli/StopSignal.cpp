#include "cli/StopSignal.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <iterator>

namespace zxpix::cli {
namespace {

std::atomic<int> g_received{0};
int g_pipe[2] = {-1, -1};

void OnSignal(int signal) {
  const int saved_errno = errno;
  int none = 0;
  g_received.compare_exchange_strong(none, signal);
  const char byte = 1;
  // The pipe is non-blocking: when it is full, a wake-up is already pending.
  [[maybe_unused]] const ssize_t n = ::write(g_pipe[1], &byte, 1);
  errno = saved_errno;
}

// A closed terminal (SIGHUP) stops a run the way SIGINT and SIGTERM do.
constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

sigset_t StopSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (const int signal : kStopSignals) sigaddset(&set, signal);
  return set;
}

}  // namespace

StopSignal::StopSignal() {
  if (::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) g_pipe[0] = g_pipe[1] = -1;
  struct sigaction action = {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  static_assert(std::size(kStopSignals) == sizeof old_ / sizeof old_[0]);
  for (std::size_t i = 0; i < std::size(kStopSignals); ++i) {
    ::sigaction(kStopSignals[i], nullptr, &old_[i]);
    // A signal ignored from the start stays ignored, as a shell expects of a background job
    // or nohup of its command.
    if (old_[i].sa_handler != SIG_IGN) ::sigaction(kStopSignals[i], &action, nullptr);
  }
}

StopSignal::~StopSignal() {
  for (std::size_t i = 0; i < std::size(kStopSignals); ++i)
    ::sigaction(kStopSignals[i], &old_[i], nullptr);
  for (int& fd : g_pipe) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
}

int StopSignal::Received() const { return g_received.load(); }

void StopSignal::Wake() {
  const char byte = 0;
  [[maybe_unused]] const ssize_t n = ::write(g_pipe[1], &byte, 1);
}

void StopSignal::Wait(int timeout_ms) {
  // Without a pipe nothing would end the wait; look again every so often instead.
  if (g_pipe[0] < 0 && (timeout_ms < 0 || timeout_ms > 50)) timeout_ms = 50;
  pollfd p = {g_pipe[0], POLLIN, 0};
  if (::poll(&p, 1, timeout_ms) > 0) {
    char buf[64];
    while (::read(g_pipe[0], buf, sizeof buf) > 0) {
    }
  }
}

StopSignal::Blocker::Blocker() {
  const sigset_t set = StopSignals();
  ::pthread_sigmask(SIG_BLOCK, &set, &saved_);
}

StopSignal::Blocker::~Blocker() { ::pthread_sigmask(SIG_SETMASK, &saved_, nullptr); }

}  // namespace zxpix::cli
