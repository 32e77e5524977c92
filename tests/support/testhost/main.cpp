// stravine-testhost --port N [--save-dir DIR] [--save-cancel]
//
// Test-only: answers every request on 127.0.0.1:N through the wallet's scheme handler, with the
// handler's status, headers and body, so that a browser can load the page over HTTP. With
// --port 0 the system picks a free port; the first line on standard output is always
// "listening on 127.0.0.1:PORT".
//
// "/save-file" stands in for the window's save dialog: with --save-dir the file is written as
// DIR/<suggested_name> (as if the user accepted the suggested name in DIR), with --save-cancel
// every save is answered as cancelled (as if the user closed the dialog); a request the window
// would refuse before its dialog opens is refused the same way. Without either option the route
// is not found (404), as from the handler.
#include "host/file_save.hpp"
#include "host/scheme_handler.hpp"

#include <httplib.h>

#include <charconv>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace {

constexpr const char* kHost = "127.0.0.1";

bool parse_port(std::string_view text, int& port) {
  const auto* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, port);
  return ec == std::errc{} && ptr == end && port >= 0 && port <= 65535;
}

void usage() {
  std::cerr << "usage: stravine-testhost --port N [--save-dir DIR] [--save-cancel]   (N = 0 picks a free port)\n";
}

// What "/save-file" does here in place of the window's dialog.
struct SaveStandIn {
  std::optional<std::string> folder;  // --save-dir
  bool cancel = false;                // --save-cancel
};

stravine::host::SchemeResponse answer_save(const SaveStandIn& save, std::span<const std::uint8_t> body) {
  using namespace stravine::host;
  if (save.cancel) {
    const auto request = read_save_request(body);
    return request ? cancelled_response() : save_failure_response(request.error());
  }
  return save_into_folder(*save.folder, body);
}

}  // namespace

int main(int argc, char** argv) {
  int port = -1;
  SaveStandIn save;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--port" && i + 1 < argc) {
      if (!parse_port(argv[++i], port)) {
        std::cerr << "Error: invalid port: " << argv[i] << "\n";
        return 2;
      }
    } else if (arg == "--save-dir" && i + 1 < argc) {
      save.folder = argv[++i];
    } else if (arg == "--save-cancel") {
      save.cancel = true;
    } else {
      usage();
      return 2;
    }
  }
  if (port < 0) {
    usage();
    return 2;
  }

  const stravine::host::LocalSchemeHandler handler;
  // The wallet answers scheme requests one at a time on its main thread; do the same here.
  std::mutex one_at_a_time;

  const auto serve = [&](const httplib::Request& req, httplib::Response& res) {
    const auto* body = reinterpret_cast<const std::uint8_t*>(req.body.data());
    std::lock_guard lock(one_at_a_time);
    // The request line's target ("/sign?x", "//x/sign") reduced to the path WebKit would hand over.
    const std::string_view path = stravine::host::request_path(req.target);
    const bool saves = path == stravine::host::save_file_route && (save.folder || save.cancel);
    const auto response =
        saves ? answer_save(save, {body, req.body.size()}) : handler.handle(path, {body, req.body.size()});
    res.status = response.status;
    for (const auto& [name, value] : response.headers) res.set_header(name, value);
    const auto bytes = response.body_bytes();
    res.body.assign(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  };

  httplib::Server server;
  // The scheme hands its body to the web view as it is. cpp-httplib would otherwise compress
  // bodies for clients that accept it (brotli at its slowest setting), which changes what is
  // sent and costs a second per page load; so the request's Accept-Encoding is dropped before
  // routing. The server owns the request object, so removing the const is sound here.
  server.set_pre_routing_handler([](const httplib::Request& req, httplib::Response&) {
    const_cast<httplib::Request&>(req).headers.erase("Accept-Encoding");
    return httplib::Server::HandlerResponse::Unhandled;
  });
  const std::string any_path = ".*";
  server.Get(any_path, serve);  // also answers HEAD
  server.Post(any_path, serve);
  server.Put(any_path, serve);
  server.Patch(any_path, serve);
  server.Delete(any_path, serve);
  server.Options(any_path, serve);

  int bound = port;
  if (port == 0) {
    bound = server.bind_to_any_port(kHost);
  } else if (!server.bind_to_port(kHost, port)) {
    bound = -1;
  }
  if (bound <= 0) {
    std::cerr << "Error: cannot listen on " << kHost << ":" << port << "\n";
    return 1;
  }
  std::cout << "listening on " << kHost << ":" << bound << std::endl;
  return server.listen_after_bind() ? 0 : 1;
}
