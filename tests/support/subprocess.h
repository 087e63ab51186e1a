#pragma once
// Child processes started with an argument list (never through a shell).
#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace qvtest {

// The full path of a program: a name with a '/' as given, else looked up in $PATH.
// Empty when not found.
std::string findProgram(const std::string& name);

struct ProcessResult {
  int exitCode = -1;     // the exit status; -1 when the child was killed or could not start
  int signal = 0;        // the signal that ended the child, 0 for a normal exit
  bool timedOut = false; // the child ran past its time and was killed
  std::string output;    // stdout and stderr together, in the order written
  long maxRssKb = 0;     // the child's peak resident set, in KiB (from its resource usage)
  double seconds = 0;    // wall-clock time from start to end, for the record (never for a check)
  bool ok() const { return exitCode == 0 && !timedOut; }
};

// Runs argv (argv[0] a program name or path) to its end, bounded by timeoutSeconds (then
// SIGKILL). stdin is /dev/null. Throws std::runtime_error when the program is not found.
ProcessResult runProcess(const std::vector<std::string>& argv, double timeoutSeconds = 60,
                         const std::filesystem::path& workingDir = {});

// A long-running child: stdin /dev/null, stdout and stderr appended to a log file, file
// descriptors above 2 closed. The child gets SIGKILL if the thread that started it ends (so a
// crashed or killed test leaves no daemon behind): start it on a thread that outlives it.
class ChildProcess {
 public:
  ChildProcess(const std::vector<std::string>& argv, const std::filesystem::path& logFile);
  ~ChildProcess();  // stop(5)
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t pid() const { return pid_; }
  // False once the child has ended (the child is reaped here).
  bool running();
  // The raw wait status once the child has ended.
  std::optional<int> waitStatus() const { return status_; }
  // SIGTERM, up to graceSeconds for the child to end, then SIGKILL. True when it ended on
  // SIGTERM (or had already ended).
  bool stop(double graceSeconds);

 private:
  bool waitFor(double seconds);
  pid_t pid_ = -1;
  std::optional<int> status_;
};

}  // namespace qvtest
