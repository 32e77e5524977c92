#include "devnet/http/exchange.hpp"

#include <boost/beast/http/field.hpp>

#include "codec/json_writer.hpp"
#include "devnet/origin_policy.hpp"

namespace stravine::devnet {

namespace http = boost::beast::http;

std::string_view request_path(const HttpRequest& request) {
  const std::string_view target = request.target();
  return target.substr(0, target.find('?'));
}

std::optional<ApiReply> answer_before_routes(const HttpRequest& request, bool loopback_only) {
  if (loopback_only) {
    const auto host = request.find(http::field::host);
    if (host == request.end() || !host_header_names_loopback(host->value())) {
      return error_reply(421,
                         "Misdirected request: this node answers only requests addressed to localhost or a "
                         "loopback address");
    }
  }
  if (request.method() == http::verb::options) return ApiReply{204, "", "", ""};
  return std::nullopt;
}

bool takes_a_while(const HttpRequest& request) {
  return request.method() != http::verb::get && request.method() != http::verb::head;
}

ApiReply answer_by_routes(NodeApi& api, HttpRequest& request) {
  const std::string& body = request.body();
  return api.handle(request.method_string(), request_path(request), body, body.capacity() - body.size());
}

ApiReply error_reply(int status, std::string message) {
  std::string body;
  codec::JsonWriter(body).begin_object().key("error").string(message).end_object();
  return {status, "application/json", std::move(body), std::move(message)};
}

HttpResponse http_response(ApiReply reply, bool keep_alive, std::string_view method) {
  HttpResponse response(static_cast<http::status>(reply.status), 11);
  // The wallet's page, on its own origin, reads every reply.
  response.set(http::field::access_control_allow_origin, "*");
  if (!reply.content_type.empty()) response.set(http::field::content_type, reply.content_type);
  if (method == "OPTIONS" && reply.status == 204) {
    // The methods and the one request header the wallet's requests use: GETs carry none
    // of their own, POSTs "Content-Type: application/json".
    response.set(http::field::access_control_allow_methods, "GET, POST");
    response.set(http::field::access_control_allow_headers, "Content-Type");
    response.set(http::field::access_control_max_age, "600");
  }
  response.content_length(reply.body.size());
  if (method != "HEAD") response.body() = std::move(reply.body);
  response.keep_alive(keep_alive);
  return response;
}

}  // namespace stravine::devnet
