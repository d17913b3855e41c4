#include "vexlo/core/read_lease.h"

#include <fcntl.h>
#include <signal.h>

#include <cerrno>

namespace vexlo {
namespace {

// fcntl is async-signal-safe.
void on_lease_break(int, siginfo_t* info, void*) {
  const int saved = errno;
  if (info) (void)::fcntl(info->si_fd, F_SETLEASE, F_UNLCK);
  errno = saved;
}

// A real-time signal of its own, so si_fd names the descriptor and the
// default SIGIO (which would end the process) is never raised; 0 when it
// cannot be set up.
int lease_signal() {
  static const int signal_number = [] {
    const int sig = SIGRTMIN + 6;
    struct sigaction action {};
    action.sa_sigaction = &on_lease_break;
    action.sa_flags = SA_SIGINFO | SA_RESTART;
    sigemptyset(&action.sa_mask);
    if (::sigaction(sig, &action, nullptr) != 0) return 0;
    // A full real-time queue makes the kernel fall back to SIGIO: unless
    // something handles it already, it is ignored (the lease then ends with
    // the break time, which the holder's next look sees just the same).
    struct sigaction current {};
    if (::sigaction(SIGIO, nullptr, &current) == 0 && current.sa_handler == SIG_DFL &&
        !(current.sa_flags & SA_SIGINFO)) {
      struct sigaction ignore {};
      ignore.sa_handler = SIG_IGN;
      sigemptyset(&ignore.sa_mask);
      (void)::sigaction(SIGIO, &ignore, nullptr);
    }
    return sig;
  }();
  return signal_number;
}

}  // namespace

int take_read_lease(int fd) {
  const int sig = lease_signal();
  if (sig == 0 || ::fcntl(fd, F_SETSIG, sig) != 0) return ENOTSUP;
  if (::fcntl(fd, F_SETLEASE, F_RDLCK) != 0) return errno;
  return 0;
}

}  // namespace vexlo
