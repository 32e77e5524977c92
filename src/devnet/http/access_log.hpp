#pragma once
// The node's request log: one line per request (time, peer, method, path, status and the
// reason of a refusal; never a body), gathered and written to a descriptor (stderr) in
// one go rather than one write per request. The owner calls flush() a few milliseconds
// after add() reports the first waiting line; a buffer of 16 KiB is written at once.
#include <cstddef>
#include <ctime>
#include <string>
#include <string_view>

namespace stravine::devnet {

class AccessLog {
public:
  explicit AccessLog(int fd);

  // True when this line is the first one waiting.
  bool add(std::string_view remote, std::string_view method, std::string_view path, int status,
           std::string_view refusal);
  void flush();

private:
  int fd_;
  std::string text_;
  std::time_t second_ = -1;  // the second `stamp_` spells
  char stamp_[24] = {};
  std::size_t stamp_size_ = 0;
};

}  // namespace stravine::devnet
