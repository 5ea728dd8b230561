/*
 * Starts the panel binary's doctor as a child process with stdout and stderr going to two files in
 * a temporary folder, then turns its end into an exit code and a parsed report. The constructor
 * only spawns; Ended reaps the child and reads the report at that moment, so both keep their
 * initial values until Ended or WaitForEnd returns true. pid_ carries the state: positive while a
 * child is still to be reaped, -1 once it has been or if it never started.
 */
#include "support/doctor_run.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <sstream>

extern char** environ;

namespace {

// No bus lives there.
constexpr char kNoBus[] = "unix:path=/nonexistent/panel-doctor-test-bus";

std::string FileText(const std::string& path) {
  std::ifstream file(path);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

}  // namespace

DoctorRun::DoctorRun(const std::vector<std::string>& options,
                     std::map<std::string, std::string> env,
                     const std::vector<std::string>& runner) {
  // These defaults apply only where the test gave no value of its own. The empty PANEL_SCREEN
  // takes that variable out of the child's environment.
  env.try_emplace("DBUS_SYSTEM_BUS_ADDRESS", kNoBus);
  env.try_emplace("DBUS_SESSION_BUS_ADDRESS", kNoBus);
  env.try_emplace("PANEL_SCREEN", "");
  std::vector<std::string> variables;
  for (char** variable = environ; *variable != nullptr; ++variable) {
    const std::string text = *variable;
    // Inherited variables named in env are left out here, so the loop below replaces them without
    // duplicates, and an empty value leaves the variable unset.
    if (!env.contains(text.substr(0, text.find('=')))) variables.push_back(text);
  }
  for (const auto& [name, value] : env) {
    if (!value.empty()) variables.push_back(name + "=" + value);
  }
  std::vector<std::string> args = runner;
  args.insert(args.end(), {PANEL_BINARY, "doctor"});
  // Disks named come first.
  args.insert(args.end(), options.begin(), options.end());
  args.push_back("--json");

  std::vector<char*> argv;
  // The pointers lead into the strings of args, as those of envp do into variables, so neither
  // vector may change before the spawn.
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (std::string& variable : variables) envp.push_back(variable.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, (folder_.path() + "/out").c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, (folder_.path() + "/err").c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
  posix_spawn_file_actions_destroy(&actions);
  // A pidfd becomes readable when its process ends, which gives WaitForEnd something to poll with
  // a time limit.
  if (pid_ > 0) pidfd_ = static_cast<int>(syscall(SYS_pidfd_open, pid_, 0));
}

DoctorRun::~DoctorRun() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  if (pidfd_ >= 0) close(pidfd_);
}

bool DoctorRun::Ended() {
  if (pid_ <= 0) return true;
  int status = 0;
  if (waitpid(pid_, &status, WNOHANG) != pid_) return false;
  // Once reaped, the id may go to another process; clearing it keeps the destructor from killing
  // that one.
  pid_ = -1;
  exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  Read();
  return true;
}

bool DoctorRun::WaitForEnd(std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!Ended()) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd ended{pidfd_, POLLIN, 0};
    // When time is up, one last Ended catches a child that finished meanwhile. An interrupted poll
    // returns -1 and goes round again with the remaining time.
    if (left.count() <= 0 || pidfd_ < 0 || poll(&ended, 1, static_cast<int>(left.count())) == 0) {
      return Ended();
    }
  }
  return true;
}

void DoctorRun::Read() {
  // With exceptions off, text that is no JSON gives a discarded value, which becomes null below.
  report_ = nlohmann::json::parse(FileText(folder_.path() + "/out"), nullptr, false);
  if (report_.is_discarded()) report_ = nullptr;
}

std::string DoctorRun::output() const {
  return FileText(folder_.path() + "/out") + FileText(folder_.path() + "/err");
}

nlohmann::json DoctorRun::Check(const std::string& name) const {
  if (!report_.is_array()) return nullptr;
  for (const nlohmann::json& check : report_) {
    if (check.value("name", "") == name) return check;
  }
  return nullptr;
}
