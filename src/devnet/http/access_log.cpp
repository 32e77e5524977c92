#include "devnet/http/access_log.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <span>

#include "codec/hex.hpp"

namespace stravine::devnet {
namespace {

constexpr std::size_t kFlushBytes = 16 * 1024;

// Control characters in a logged text are escaped so that one request stays one line.
void append_printable(std::string& out, std::string_view text) {
  if (text.empty()) {
    out += '-';
    return;
  }
  const auto control = [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; };
  if (std::none_of(text.begin(), text.end(), control)) {
    out.append(text);
    return;
  }
  for (char c : text) {
    if (control(c)) {
      const auto byte = static_cast<std::uint8_t>(c);
      out += "\\x";
      codec::hex_append(out, std::span(&byte, 1));
    } else {
      out += c;
    }
  }
}

}  // namespace

AccessLog::AccessLog(int fd) : fd_(fd) {}

bool AccessLog::add(std::string_view remote, std::string_view method, std::string_view path, int status,
                    std::string_view refusal) {
  const bool first = text_.empty();
  const std::time_t now = std::time(nullptr);
  if (now != second_) {
    std::tm tm{};
    gmtime_r(&now, &tm);
    stamp_size_ = std::strftime(stamp_, sizeof stamp_, "%Y-%m-%dT%H:%M:%SZ", &tm);
    second_ = now;
  }
  text_.append(stamp_, stamp_size_).append(1, ' ').append(remote).append(1, ' ');
  append_printable(text_, method);
  text_.append(1, ' ');
  append_printable(text_, path);
  char digits[12];
  const auto end = std::to_chars(digits, digits + sizeof digits, status).ptr;
  text_.append(1, ' ').append(digits, end);
  if (!refusal.empty()) {
    text_.append(1, ' ');
    append_printable(text_, refusal);
  }
  text_ += '\n';
  if (text_.size() >= kFlushBytes) flush();
  return first && !text_.empty();
}

void AccessLog::flush() {
  std::size_t at = 0;
  while (at < text_.size()) {
    const ssize_t n = ::write(fd_, text_.data() + at, text_.size() - at);
    if (n > 0) {
      at += static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      break;  // the descriptor is gone or full: the lines are dropped rather than kept forever
    }
  }
  text_.clear();
}

}  // namespace stravine::devnet
