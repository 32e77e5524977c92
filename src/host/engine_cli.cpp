// stravine-engine PATH: hands a request body (standard input) and PATH to the scheme
// handler; writes the status code and the headers to standard error and the body,
// unchanged, to standard output. PATH is a path ("/sign", "//x/sign", "/sign?x=1") or a whole
// URI ("stravine://localhost/sign"); the handler gets its path as the web view would hand it.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "host/scheme_handler.hpp"

namespace {

// Reads up to one byte past the handler's limit, which is enough for it to refuse the body.
bool read_body(std::FILE* in, std::string& out) {
  char buffer[65536];
  while (out.size() <= stravine::host::max_request_body) {
    const std::size_t wanted = std::min(sizeof buffer, stravine::host::max_request_body + 1 - out.size());
    const std::size_t n = std::fread(buffer, 1, wanted, in);
    out.append(buffer, n);
    if (n == 0) return std::ferror(in) == 0;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: stravine-engine PATH < body\n");
    return 2;
  }
  std::string body;
  if (!read_body(stdin, body)) {
    std::fprintf(stderr, "Error: cannot read the request body from standard input: %s\n", std::strerror(errno));
    return 1;
  }

  const stravine::host::LocalSchemeHandler handler;
  const auto response = handler.handle(stravine::host::request_path(argv[1]),
                                       {reinterpret_cast<const std::uint8_t*>(body.data()), body.size()});

  std::fprintf(stderr, "%u\n", static_cast<unsigned>(response.status));
  for (const auto& [name, value] : response.headers) std::fprintf(stderr, "%s: %s\n", name.c_str(), value.c_str());
  const auto bytes = response.body_bytes();
  if (std::fwrite(bytes.data(), 1, bytes.size(), stdout) != bytes.size() || std::fflush(stdout) != 0) {
    std::fprintf(stderr, "Error: cannot write the response body: %s\n", std::strerror(errno));
    return 1;
  }
  return 0;
}
