#pragma once
// Test support: runs the real stravine-devnet program on loopback and talks HTTP to it; the one
// place the C++ suites (and the node's HTTP benchmark) start the node and read the port it reports.
#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

#include <httplib.h>

namespace stravine::devnet::testing {

// A fresh folder, removed with everything in it when the test ends.
class TempDir {
public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

private:
  std::filesystem::path path_;
};

struct ExitResult {
  int status = -1;  // exit status, or 128 + signal
  std::string out;
  std::string err;
};

// Runs the program to its end with the given arguments; `launcher` (a program and its
// arguments, such as one that changes the user) goes before it when given.
ExitResult run_devnet(const std::vector<std::string>& args, const std::filesystem::path& scratch,
                      const std::vector<std::string>& launcher = {});

// A node started with --port 0 on a data folder; its request log goes to node.log there.
// `program` names another build of the node; by default it is the one built with the suites.
class DevnetProcess {
public:
  DevnetProcess(const std::filesystem::path& data_dir, const std::vector<std::string>& extra_args = {},
                const std::string& program = {});
  ~DevnetProcess();
  DevnetProcess(const DevnetProcess&) = delete;
  DevnetProcess& operator=(const DevnetProcess&) = delete;

  int port() const { return port_; }
  pid_t pid() const { return pid_; }
  httplib::Client client() const;
  std::string log() const;

  // Sends the signal and waits for the process; returns its exit status (128 + signal if killed).
  int stop(int signal);

private:
  std::filesystem::path data_dir_;
  pid_t pid_ = -1;
  int stdout_fd_ = -1;
  int port_ = 0;
};

// User plus system CPU seconds the process has used so far (/proc/PID/stat).
double cpu_seconds_of(pid_t pid);

}  // namespace stravine::devnet::testing
