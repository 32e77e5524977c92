#pragma once
// What the node answers to a request read whole, and that answer as an HTTP reply: the
// Host check of a loopback bind (origin_policy.hpp), the answer to CORS preflights, the
// routes (node_api.hpp), and the CORS header on every reply. Socket-free, so tests drive
// it directly.
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>

#include <optional>
#include <string>
#include <string_view>

#include "devnet/http/request_parser.hpp"
#include "devnet/node_api.hpp"

namespace stravine::devnet {

using HttpResponse = boost::beast::http::response<boost::beast::http::string_body>;

// The target without its query.
std::string_view request_path(const HttpRequest& request);

// The answer decided before the routes: the refusal of a Host that does not name this
// computer (when `loopback_only`), or a preflight's; nothing when the routes answer.
std::optional<ApiReply> answer_before_routes(const HttpRequest& request, bool loopback_only);

// True when the route may take a while (a signature check, a durable write): every
// method but GET and HEAD.
bool takes_a_while(const HttpRequest& request);

ApiReply answer_by_routes(NodeApi& api, HttpRequest& request);

// A JSON error {"error": message}, its message logged as the refusal.
ApiReply error_reply(int status, std::string message);

// The reply on the wire: status, CORS, Content-Type and Content-Length, "Connection:
// close" unless `keep_alive`; the preflight's headers for an answered OPTIONS; a reply to
// HEAD has the headers of its body but not the body.
HttpResponse http_response(ApiReply reply, bool keep_alive, std::string_view method = {});

}  // namespace stravine::devnet
