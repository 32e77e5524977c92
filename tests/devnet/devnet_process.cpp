#include "devnet_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace stravine::devnet::testing {
namespace {

pid_t spawn_devnet(const std::vector<std::string>& args, int out_fd, int err_fd,
                   const std::vector<std::string>& launcher = {}, const std::string& program = {}) {
  std::vector<std::string> argv_text = launcher;
  argv_text.push_back(program.empty() ? STRAVINE_DEVNET_EXE : program);
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out_fd, 1);
  posix_spawn_file_actions_adddup2(&actions, err_fd, 2);
  pid_t pid = -1;
  const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) throw std::runtime_error("cannot start " + argv_text[0]);
  return pid;
}

int wait_status(pid_t pid) {
  int status = 0;
  // A signal caught by the test program can interrupt the wait, which is then repeated. A child
  // killed by signal 9 gives 137.
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::string read_file(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

int open_for_writing(const std::filesystem::path& file) {
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) throw std::runtime_error("cannot open " + file.string());
  return fd;
}

}  // namespace

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "stravine-devnet-test-XXXXXX").string();
  // mkdtemp writes the real name over the X's, so the string must be modifiable and afterwards
  // holds the path.
  if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot create a temporary folder");
  path_ = pattern;
}

TempDir::~TempDir() {
  // The error_code form keeps a failed removal from throwing out of the destructor.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

ExitResult run_devnet(const std::vector<std::string>& args, const std::filesystem::path& scratch,
                      const std::vector<std::string>& launcher) {
  const auto out_file = scratch / "run.out";
  const auto err_file = scratch / "run.err";
  // Files are opened for appending, so output of an earlier run in this folder would otherwise
  // stay in front.
  std::filesystem::remove(out_file);
  std::filesystem::remove(err_file);
  const int out_fd = open_for_writing(out_file);
  const int err_fd = open_for_writing(err_file);
  const pid_t pid = spawn_devnet(args, out_fd, err_fd, launcher);
  ::close(out_fd);
  ::close(err_fd);
  ExitResult result;
  result.status = wait_status(pid);
  result.out = read_file(out_file);
  result.err = read_file(err_file);
  return result;
}

DevnetProcess::DevnetProcess(const std::filesystem::path& data_dir, const std::vector<std::string>& extra_args,
                             const std::string& program)
    : data_dir_(data_dir) {
  std::vector<std::string> args{"--port", "0", "--data-dir", data_dir.string()};
  args.insert(args.end(), extra_args.begin(), extra_args.end());
  std::filesystem::create_directories(data_dir);
  int pipe_fds[2];
  if (pipe2(pipe_fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  const int err_fd = open_for_writing(data_dir / "node.log");
  pid_ = spawn_devnet(args, pipe_fds[1], err_fd, {}, program);
  ::close(pipe_fds[1]);
  ::close(err_fd);
  stdout_fd_ = pipe_fds[0];

  // The first line names the port: "listening on 127.0.0.1:PORT".
  std::string line;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (line.find('\n') == std::string::npos) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd pfd{stdout_fd_, POLLIN, 0};
    char buffer[256];
    ssize_t n = 0;
    if (left.count() <= 0 || ::poll(&pfd, 1, static_cast<int>(left.count())) <= 0 ||
        (n = ::read(stdout_fd_, buffer, sizeof buffer)) <= 0) {
      stop(SIGKILL);
      ::close(stdout_fd_);
      throw std::runtime_error("the node did not start; its log:\n" + log());
    }
    line.append(buffer, static_cast<std::size_t>(n));
  }
  const std::string prefix = "listening on 127.0.0.1:";
  if (!line.starts_with(prefix)) throw std::runtime_error("unexpected first line: " + line);
  port_ = std::stoi(line.substr(prefix.size()));
}

DevnetProcess::~DevnetProcess() {
  if (pid_ > 0) stop(SIGKILL);
  if (stdout_fd_ >= 0) ::close(stdout_fd_);
}

httplib::Client DevnetProcess::client() const {
  httplib::Client client("127.0.0.1", port_);
  client.set_read_timeout(std::chrono::seconds(30));
  return client;
}

std::string DevnetProcess::log() const { return read_file(data_dir_ / "node.log"); }

int DevnetProcess::stop(int signal) {
  if (pid_ <= 0) return -1;
  ::kill(pid_, signal);
  const int status = wait_status(pid_);
  // Once waited for, the process number may be reused, so it must not be signalled again.
  pid_ = -1;
  return status;
}

double cpu_seconds_of(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), {});
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  std::string skip;
  for (int i = 3; i < 14; ++i) fields >> skip;  // fields 3..13
  unsigned long long utime = 0, stime = 0;
  fields >> utime >> stime;
  return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

}  // namespace stravine::devnet::testing
