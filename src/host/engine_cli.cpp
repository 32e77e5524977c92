// stravine-engine PATH: hands a request body (standard input) and PATH to the scheme
// handler; writes the status code and the headers to standard error and the body,
// unchanged, to standard output.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "host/scheme_handler.hpp"

namespace {

bool read_all(std::FILE* in, std::string& out) {
  char buffer[65536];
  for (;;) {
    const std::size_t n = std::fread(buffer, 1, sizeof buffer, in);
    out.append(buffer, n);
    if (n < sizeof buffer) return std::ferror(in) == 0;
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: stravine-engine PATH < body\n");
    return 2;
  }
  std::string body;
  if (!read_all(stdin, body)) {
    std::fprintf(stderr, "Error: cannot read the request body from standard input: %s\n", std::strerror(errno));
    return 1;
  }

  const stravine::host::LocalSchemeHandler handler;
  const auto response =
      handler.handle(argv[1], {reinterpret_cast<const std::uint8_t*>(body.data()), body.size()});

  std::fprintf(stderr, "%u\n", static_cast<unsigned>(response.status));
  for (const auto& [name, value] : response.headers) std::fprintf(stderr, "%s: %s\n", name.c_str(), value.c_str());
  const auto bytes = response.body_bytes();
  if (std::fwrite(bytes.data(), 1, bytes.size(), stdout) != bytes.size() || std::fflush(stdout) != 0) {
    std::fprintf(stderr, "Error: cannot write the response body: %s\n", std::strerror(errno));
    return 1;
  }
  return 0;
}
