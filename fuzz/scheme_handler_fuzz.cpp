// Drives the scheme handler with arbitrary paths and bodies. The first byte picks the
// route ('0' /sign, '1' /create-transfer, '2' a path taken from the input up to its first
// line break, matched exactly as the web view hands it, '3' /open-vault); the rest is the body.
// A path that is the save route also has its body read as a save request; a font's path gets
// that font's bytes.
// (/seal-vault reads the same kind of record and always derives a key: too slow to fuzz.) Besides crashes and sanitizer
// reports it checks what every response must satisfy.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include <nlohmann/json.hpp>

#include "host/file_save.hpp"
#include "host/scheme_handler.hpp"
#include "page/page_document.hpp"

namespace {

void require(bool condition) {
  if (!condition) std::abort();
}

// nlohmann's verdict on the JSON grammar. It refuses numbers beyond the range of a
// double (1e999), which the grammar allows, so that one refusal does not count.
struct GrammarCheck : nlohmann::json_sax<nlohmann::json> {
  bool valid = true;
  bool null() override { return true; }
  bool boolean(bool) override { return true; }
  bool number_integer(number_integer_t) override { return true; }
  bool number_unsigned(number_unsigned_t) override { return true; }
  bool number_float(number_float_t, const string_t&) override { return true; }
  bool string(string_t&) override { return true; }
  bool binary(binary_t&) override { return true; }
  bool start_object(std::size_t) override { return true; }
  bool key(string_t&) override { return true; }
  bool end_object() override { return true; }
  bool start_array(std::size_t) override { return true; }
  bool end_array() override { return true; }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) override {
    valid = e.id == 406;  // out_of_range: number overflow
    return false;
  }
};

bool grammar_valid(std::span<const std::uint8_t> body) {
  GrammarCheck check;
  nlohmann::json::sax_parse(body.begin(), body.end(), &check);
  return check.valid;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  std::string_view path;
  switch (data[0] % 4) {
    case 0:
      path = "/sign";
      break;
    case 1:
      path = "/create-transfer";
      break;
    case 3:
      path = "/open-vault";
      break;
    default: {
      const auto line_end = rest.find('\n');
      path = rest.substr(0, line_end);
      rest = line_end == std::string_view::npos ? std::string_view() : rest.substr(line_end + 1);
    }
  }
  const std::span<const std::uint8_t> body(reinterpret_cast<const std::uint8_t*>(rest.data()), rest.size());

  const stravine::host::LocalSchemeHandler handler;
  const auto response = handler.handle(path, body);
  const auto reply = response.body_bytes();

  if (path == stravine::host::save_file_route) {
    require(response.status == 404 && response.headers.size() == 1);
    // What the window and the test host read before they open a dialog or write a file.
    const auto request = stravine::host::read_save_request(body);
    if (body.size() > stravine::host::max_save_body) {
      require(!request && request.error().status == 413);
    } else if (!grammar_valid(body)) {
      require(!request && request.error().status == 400 && request.error().message.starts_with("Invalid JSON: "));
    } else if (request) {
      require(stravine::host::check_file_name(request->suggested_name).has_value());
      require(request->suggested_name.find('/') == std::string::npos);
    }
    return 0;
  }
  if (const auto font = stravine::page::page_font(path)) {
    require(response.status == 200 && response.headers.size() == 1);
    require(reply.data() == font->data() && reply.size() == font->size());
    return 0;
  }
  if (!stravine::host::is_engine_route(path)) {
    const auto page = stravine::page::page_document();
    require(response.status == 200 && response.headers.size() == 3);
    require(reply.data() == page.data() && reply.size() == page.size());
    return 0;
  }

  const auto json = nlohmann::json::parse(reply.begin(), reply.end(), nullptr, /*allow_exceptions=*/false);
  require(json.is_object());
  if (response.status == 400) {
    require(response.headers.size() == 1 && json.size() == 2 && json["status"] == "error");
    require(json["error"].is_string());
    const auto& error = json["error"].get_ref<const std::string&>();
    // The reader is stricter than nlohmann (no byte order mark), never laxer: whatever
    // nlohmann refuses must be refused as invalid JSON.
    if (body.size() > stravine::host::max_request_body) {
      require(error.starts_with("Request body too large: "));
    } else if (!grammar_valid(body)) {
      require(error.starts_with("Invalid JSON: "));
    }
  } else {
    require(response.status == 200 && response.headers.size() == 1 && json["status"] == "success");
    require(body.size() <= stravine::host::max_request_body);
    require(grammar_valid(body));
  }
  return 0;
}
