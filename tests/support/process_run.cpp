/*
 * Starts a program with posix_spawn, puts its standard output and error on pipes, and waits for it
 * under a deadline. startProcess builds argv and the environment, sets up the child's descriptors
 * and returns the pid with the pipes' read ends. finishProcess drains both pipes, then waits on a
 * pidfd for the exit, kills the child with SIGKILL once the deadline passes, and reaps it with
 * waitpid. runBounded chains the two without closing any descriptor, and runProcess adds a
 * 60-second limit.
 */
#include "tests/support/process_run.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <stdexcept>
#include <utility>

namespace {

using Clock = std::chrono::steady_clock;

/// The parent's environment with `extra` set on top of it.
std::vector<std::string> childEnvironment(const std::vector<std::string>& extra) {
  std::vector<std::string> entries;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text = *entry;
    // The name is the text before the first '='; for "HOME=/a" it is "HOME".
    const std::string name = text.substr(0, text.find('='));
    bool replaced = false;
    // rfind at position 0 is a prefix test: an extra "HOME=/b" drops the inherited "HOME=/a", and
    // the extra entry is appended below.
    for (const auto& added : extra) replaced = replaced || added.rfind(name + "=", 0) == 0;
    if (!replaced) entries.push_back(text);
  }
  entries.insert(entries.end(), extra.begin(), extra.end());
  return entries;
}

// The pointers point into the strings' own buffers, so they stay valid only while texts lives
// unchanged; the trailing null ends argv and envp as posix_spawn requires.
std::vector<char*> pointers(std::vector<std::string>& texts) {
  std::vector<char*> result;
  for (auto& text : texts) result.push_back(text.data());
  result.push_back(nullptr);
  return result;
}

/// Reads both pipes until both close or the deadline passes. False on time-out.
bool drainUntil(int outFd, int errFd, ProcessResult& result, Clock::time_point deadline) {
  std::array<pollfd, 2> fds{{{outFd, POLLIN, 0}, {errFd, POLLIN, 0}}};
  std::string* sinks[] = {&result.out, &result.err};
  // A -1 descriptor is never counted as open, and poll ignores negative descriptors, so a stream
  // started closed stays quiet.
  int open = (outFd >= 0 ? 1 : 0) + (errFd >= 0 ? 1 : 0);
  while (open > 0) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    // At the deadline the read ends still open are closed here, so the caller is left with no
    // descriptor to close.
    if (left <= 0) {
      for (const auto& fd : fds) {
        if (fd.fd >= 0) ::close(fd.fd);
      }
      return false;
    }
    if (::poll(fds.data(), fds.size(), static_cast<int>(left)) < 0) continue;
    for (size_t i = 0; i < fds.size(); ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buffer[8192];
      // A read of 0 (end of file) or an error closes that pipe and sets its slot to -1, removing
      // it from later polls.
      const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        sinks[i]->append(buffer, static_cast<size_t>(n));
      } else {
        ::close(fds[i].fd);
        fds[i].fd = -1;
        --open;
      }
    }
  }
  return true;
}

/// Waits until `fd` is readable or the deadline passes. False on time-out; true at once
/// for a descriptor that could not be opened (-1).
bool waitReadable(int fd, Clock::time_point deadline) {
  pollfd watched{fd, POLLIN, 0};
  // A -1 descriptor skips the loop and counts as ended.
  while (fd >= 0) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    // A poll that times out returns 0; the loop then recomputes what is left and returns false on
    // the next pass.
    if (::poll(&watched, 1, static_cast<int>(left)) > 0) return true;
  }
  return true;
}

}  // namespace

StartedProcess startProcess(const std::string& path, const std::vector<std::string>& arguments,
                            const std::vector<std::string>& extraEnvironment,
                            const std::vector<int>& closed) {
  const auto isClosed = [&closed](int fd) {
    return std::find(closed.begin(), closed.end(), fd) != closed.end();
  };
  int outPipe[2] = {-1, -1};
  int errPipe[2] = {-1, -1};
  // Pipes are made only for streams that stay open. O_CLOEXEC keeps the pipe ends out of the
  // exec'd program, while dup2 gives the child plain descriptors 1 and 2.
  if ((!isClosed(1) && ::pipe2(outPipe, O_CLOEXEC) != 0) ||
      (!isClosed(2) && ::pipe2(errPipe, O_CLOEXEC) != 0)) {
    throw std::runtime_error("pipe failed");
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (isClosed(0)) {
    posix_spawn_file_actions_addclose(&actions, 0);
  } else {
    // Standard input comes from /dev/null, so the child never waits on the test's input.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  }
  for (const auto& [fd, pipeFds] : {std::pair{1, outPipe}, std::pair{2, errPipe}}) {
    if (isClosed(fd)) {
      posix_spawn_file_actions_addclose(&actions, fd);
    } else {
      posix_spawn_file_actions_adddup2(&actions, pipeFds[1], fd);
    }
  }

  std::vector<std::string> argvTexts{path};
  argvTexts.insert(argvTexts.end(), arguments.begin(), arguments.end());
  std::vector<std::string> envTexts = childEnvironment(extraEnvironment);
  auto argv = pointers(argvTexts);
  auto envp = pointers(envTexts);

  StartedProcess child;
  const int spawned =
      posix_spawn(&child.pid, path.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // The parent closes the write ends so that the read ends reach end of file once no child holds
  // them.
  for (const int fd : {outPipe[1], errPipe[1]}) {
    if (fd >= 0) ::close(fd);
  }
  child.outFd = outPipe[0];
  child.errFd = errPipe[0];
  if (spawned != 0) {
    for (const int fd : {child.outFd, child.errFd}) {
      if (fd >= 0) ::close(fd);
    }
    throw std::runtime_error("cannot start " + path);
  }
  return child;
}

BoundedRun finishProcess(const StartedProcess& child, std::chrono::milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  BoundedRun run;
  // A child without output pipes: its end shows on a process descriptor.
  const int exitFd = static_cast<int>(::syscall(SYS_pidfd_open, child.pid, 0));
  // Draining and the exit wait share one deadline. If pidfd_open failed, exitFd is -1 and
  // waitReadable returns at once.
  if (!drainUntil(child.outFd, child.errFd, run.result, deadline) ||
      !waitReadable(exitFd, deadline)) {
    run.timedOut = true;
    ::kill(child.pid, SIGKILL);
  }
  if (exitFd >= 0) ::close(exitFd);
  int status = 0;
  // waitpid is retried until it reaps the child, and after a SIGKILL that happens promptly; it
  // also leaves no zombie.
  while (::waitpid(child.pid, &status, 0) < 0) {
  }
  // A child ended by a signal, including the SIGKILL above, keeps exitStatus at -1.
  if (WIFEXITED(status)) run.result.exitStatus = WEXITSTATUS(status);
  return run;
}

BoundedRun runBounded(const std::string& path, const std::vector<std::string>& arguments,
                      const std::vector<std::string>& extraEnvironment,
                      std::chrono::milliseconds limit) {
  return finishProcess(startProcess(path, arguments, extraEnvironment, {}), limit);
}

ProcessResult runProcess(const std::string& path, const std::vector<std::string>& arguments) {
  return runBounded(path, arguments, {}, std::chrono::seconds(60)).result;
}
