/*
 * Starts a program with posix_spawn, its standard input on /dev/null and its standard output and
 * error on two pipes, then reads both pipes through poll until they close or a time limit passes.
 * On time-out runBounded kills the child with SIGKILL, and in every case it reaps the child with
 * waitpid. runProcess is runBounded with a sixty-second limit and no added environment.
 */
#include "tests/cli/process_run.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <stdexcept>

namespace {

using Clock = std::chrono::steady_clock;

/// The parent's environment with `extra` set on top of it.
std::vector<std::string> childEnvironment(const std::vector<std::string>& extra) {
  std::vector<std::string> entries;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text = *entry;
    const std::string name = text.substr(0, text.find('='));
    bool replaced = false;
    // rfind at position 0 is a prefix test: a parent entry is dropped when an added text starts
    // with its name and '=', so "PATH=/x" replaces PATH instead of appearing twice.
    for (const auto& added : extra) replaced = replaced || added.rfind(name + "=", 0) == 0;
    if (!replaced) entries.push_back(text);
  }
  entries.insert(entries.end(), extra.begin(), extra.end());
  return entries;
}

// The pointers point into `texts`, which must outlive them and stay unchanged in size; the closing
// null pointer is what argv and envp need.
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
  int open = 2;
  while (open > 0) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) {
      for (const auto& fd : fds) {
        if (fd.fd >= 0) ::close(fd.fd);
      }
      return false;
    }
    // A failed poll, such as one interrupted by a signal, is retried, and the time left is
    // recomputed on each pass.
    if (::poll(fds.data(), fds.size(), static_cast<int>(left)) < 0) continue;
    for (size_t i = 0; i < fds.size(); ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buffer[8192];
      const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        sinks[i]->append(buffer, static_cast<size_t>(n));
      } else {
        ::close(fds[i].fd);
        // End of file or a read error closes that pipe; a descriptor of -1 makes poll skip it from
        // then on.
        fds[i].fd = -1;
        --open;
      }
    }
  }
  return true;
}

}  // namespace

BoundedRun runBounded(const std::string& path, const std::vector<std::string>& arguments,
                      const std::vector<std::string>& extraEnvironment,
                      std::chrono::milliseconds limit) {
  int outPipe[2];
  int errPipe[2];
  // O_CLOEXEC keeps the pipe ends out of the child except where the dup2 actions place them on
  // descriptors 1 and 2.
  if (::pipe2(outPipe, O_CLOEXEC) != 0 || ::pipe2(errPipe, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe failed");
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
  posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);

  std::vector<std::string> argvTexts{path};
  argvTexts.insert(argvTexts.end(), arguments.begin(), arguments.end());
  std::vector<std::string> envTexts = childEnvironment(extraEnvironment);
  auto argv = pointers(argvTexts);
  auto envp = pointers(envTexts);

  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), envp.data());
  // The parent then closes its copies of the write ends; while they stayed open, the pipes would
  // never report end of file and drainUntil would wait until its deadline.
  posix_spawn_file_actions_destroy(&actions);
  ::close(outPipe[1]);
  ::close(errPipe[1]);
  if (spawned != 0) {
    ::close(outPipe[0]);
    ::close(errPipe[0]);
    throw std::runtime_error("cannot start " + path);
  }
  BoundedRun run;
  if (!drainUntil(outPipe[0], errPipe[0], run.result, Clock::now() + limit)) {
    run.timedOut = true;
    ::kill(pid, SIGKILL);
  }
  int status = 0;
  // Retried until it succeeds, for example after an interruption by a signal.
  while (::waitpid(pid, &status, 0) < 0) {
  }
  // A child ended by a signal, including the time-out kill, leaves exitStatus at -1.
  if (WIFEXITED(status)) run.result.exitStatus = WEXITSTATUS(status);
  return run;
}

ProcessResult runProcess(const std::string& path, const std::vector<std::string>& arguments) {
  return runBounded(path, arguments, {}, std::chrono::seconds(60)).result;
}
