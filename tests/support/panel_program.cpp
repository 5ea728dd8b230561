#include "support/panel_program.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

ProgramRun RunPanelProgram(const std::vector<std::string>& args,
                           std::chrono::milliseconds timeout) {
  static int serial = 0;
  const std::string name =
      "test-program-" + std::to_string(getpid()) + "-" + std::to_string(++serial);
  const std::filesystem::path stderr_path =
      std::filesystem::temp_directory_path() / (name + ".stderr");

  std::vector<std::string> arguments = args;
  arguments.insert(arguments.begin(), PANEL_BINARY);
  std::vector<char*> argv;
  for (std::string& arg : arguments) argv.push_back(arg.data());
  argv.push_back(nullptr);
  std::vector<std::string> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    if (std::string_view(*entry).rfind("PANEL_INSTANCE_NAMESPACE=", 0) != 0) {
      environment.emplace_back(*entry);
    }
  }
  environment.push_back("PANEL_INSTANCE_NAMESPACE=" + name);
  std::vector<char*> envp;
  for (std::string& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, stderr_path.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = 0;
  ProgramRun run;
  const bool started =
      posix_spawn(&pid, PANEL_BINARY, &actions, nullptr, argv.data(), envp.data()) == 0;
  posix_spawn_file_actions_destroy(&actions);
  if (!started) return run;

  const auto deadline = std::chrono::steady_clock::now() + timeout;
  int status = 0;
  bool timed_out = false;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() >= deadline) {
      timed_out = true;
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (!timed_out) {
    run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  std::ifstream file(stderr_path);
  std::stringstream text;
  text << file.rdbuf();
  run.standard_error = text.str();
  std::filesystem::remove(stderr_path);
  return run;
}
