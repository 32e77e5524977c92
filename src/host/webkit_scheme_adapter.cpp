#include "host/webkit_scheme_adapter.hpp"

#include "crypto/secret_bytes.hpp"
#include "host/engine_thread.hpp"
#include "host/file_save.hpp"
#include "host/save_dialog.hpp"
#include "host/scheme_handler.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace stravine::host {

namespace {

// What the scheme's requests share: the engine's thread, and whether a save is under way (its
// dialog open or its file being written), since there is one save at a time.
struct SchemeState {
  EngineThread* engine;
  bool saving = false;
};

// A request body: engine requests carry the wallet seed, so every buffer the body passes
// through is wiped when it is let go.
class RequestBody {
public:
  RequestBody() = default;
  RequestBody(const RequestBody&) = delete;
  RequestBody& operator=(const RequestBody&) = delete;
  ~RequestBody() { crypto::secure_wipe(bytes_.data(), bytes_.capacity()); }

  void append(std::span<const std::uint8_t> data) {
    if (bytes_.size() + data.size() > bytes_.capacity()) {
      std::vector<std::uint8_t> larger;
      larger.reserve(std::max(2 * bytes_.capacity(), bytes_.size() + data.size()));
      larger.assign(bytes_.begin(), bytes_.end());
      crypto::secure_wipe(bytes_.data(), bytes_.capacity());
      bytes_.swap(larger);
    }
    bytes_.insert(bytes_.end(), data.begin(), data.end());
  }
  std::span<const std::uint8_t> bytes() const { return bytes_; }

private:
  std::vector<std::uint8_t> bytes_;
};

// Reads the request body up to one byte past limit (enough for the route to refuse the body); no
// body at all (a GET) is an empty body. WebKit hands the body over as an in-memory
// stream, so the blocking reads return at once. A read error ends the body early; the engine
// then answers with its error for the incomplete request.
void read_body(WebKitURISchemeRequest* request, RequestBody& body, std::size_t limit) {
  GInputStream* stream = webkit_uri_scheme_request_get_http_body(request);
  if (stream == nullptr) return;
  std::array<std::uint8_t, 16 * 1024> chunk;
  for (std::size_t left = limit + 1; left > 0;) {
    const gssize read = g_input_stream_read(stream, chunk.data(), std::min(chunk.size(), left), nullptr, nullptr);
    if (read <= 0) break;
    body.append(std::span{chunk}.first(static_cast<std::size_t>(read)));
    left -= static_cast<std::size_t>(read);
  }
  crypto::secure_wipe(chunk.data(), chunk.size());
  g_object_unref(stream);
}

// Frees an engine reply; a transfer's reply echoes the note's spending secret, so wipe it first.
void release_reply(gpointer data) {
  auto* reply = static_cast<std::string*>(data);
  crypto::secure_wipe(reply->data(), reply->size());
  delete reply;
}

// The page is a view of the executable's static bytes: no copy, nothing to free. An owned
// reply moves onto the heap and is released with the stream that reads it.
GInputStream* body_stream(SchemeResponse& response) {
  if (auto* view = std::get_if<std::span<const std::uint8_t>>(&response.body)) {
    return g_memory_input_stream_new_from_data(view->data(), static_cast<gssize>(view->size()), nullptr);
  }
  auto* owned = new std::string(std::move(std::get<std::string>(response.body)));
  GBytes* bytes = g_bytes_new_with_free_func(owned->data(), owned->size(), release_reply, owned);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  g_bytes_unref(bytes);
  return stream;
}

void finish_with(WebKitURISchemeRequest* request, SchemeResponse& response) {
  const auto length = static_cast<gint64>(response.body_bytes().size());
  GInputStream* stream = body_stream(response);
  WebKitURISchemeResponse* reply = webkit_uri_scheme_response_new(stream, length);
  g_object_unref(stream);

  webkit_uri_scheme_response_set_status(reply, response.status, nullptr);  // standard reason phrase
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : response.headers) {
    soup_message_headers_append(headers, name.c_str(), value.c_str());
    // WebKit takes the document's MIME type from here, not from the header list.
    if (g_ascii_strcasecmp(name.c_str(), "Content-Type") == 0) {
      webkit_uri_scheme_response_set_content_type(reply, value.c_str());
    }
  }
  webkit_uri_scheme_response_set_http_headers(reply, headers);  // takes ownership

  webkit_uri_scheme_request_finish_with_response(request, reply);
  g_object_unref(reply);
}

// An engine request between the main thread and the engine thread. The request object is only
// referenced, finished and released on the main thread; the engine thread reads the copied path
// and the body and writes the response.
struct EngineCall {
  EngineCall(WebKitURISchemeRequest* request_to_answer, std::string_view request_path)
      : request(WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request_to_answer))), path(request_path) {}
  EngineCall(const EngineCall&) = delete;
  EngineCall& operator=(const EngineCall&) = delete;

  WebKitURISchemeRequest* request;
  std::string path;
  RequestBody body;
  SchemeResponse response;

  ~EngineCall() {
    // A reply that never reached WebKit (the loop ended first) is wiped here.
    if (auto* owned = std::get_if<std::string>(&response.body)) crypto::secure_wipe(owned->data(), owned->size());
    g_object_unref(request);
  }
};

gboolean finish_engine_call(gpointer data) {
  auto* call = static_cast<EngineCall*>(data);
  finish_with(call->request, call->response);
  return G_SOURCE_REMOVE;
}

// A save between the page's request and its reply: the dialog, then the write off the main thread.
struct PendingSave {
  PendingSave(WebKitURISchemeRequest* request_to_answer, SaveRequest save_request, SchemeState& scheme_state)
      : request(WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request_to_answer))),
        save(std::move(save_request)),
        state(scheme_state) {
    state.saving = true;
  }
  PendingSave(const PendingSave&) = delete;
  PendingSave& operator=(const PendingSave&) = delete;
  ~PendingSave() {
    state.saving = false;
    g_object_unref(request);
  }

  WebKitURISchemeRequest* request;
  SaveRequest save;
  SchemeState& state;
  std::string path;  // the user's choice
  SchemeResponse response;
};

// On a thread of GLib's pool: writing and flushing up to 8 MiB must not hold the window.
void write_chosen_file(GTask*, gpointer, gpointer data, GCancellable*) {
  auto& pending = *static_cast<PendingSave*>(data);
  gchar* folder = g_path_get_dirname(pending.path.c_str());
  gchar* name = g_path_get_basename(pending.path.c_str());
  const auto content = pending.save.content.view();
  const auto written =
      write_file_atomically(folder, name, {reinterpret_cast<const std::uint8_t*>(content.data()), content.size()});
  pending.response =
      written ? saved_response(name) : save_failure_response({.status = 400, .message = written.error()});
  g_free(name);
  g_free(folder);
}

// Back on the main loop: the reply, then the save is over.
void finish_save(GObject*, GAsyncResult* result, gpointer) {
  std::unique_ptr<PendingSave> pending(static_cast<PendingSave*>(g_task_get_task_data(G_TASK(result))));
  finish_with(pending->request, pending->response);
}

GtkWindow* window_of(WebKitURISchemeRequest* request) {
  WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
  GtkWidget* top = view != nullptr ? gtk_widget_get_toplevel(GTK_WIDGET(view)) : nullptr;
  return top != nullptr && gtk_widget_is_toplevel(top) ? GTK_WINDOW(top) : nullptr;
}

// "/save-file": refused at once while another save is under way or when the request is wrong;
// otherwise the reply waits for the user's choice in the save dialog and, if they chose, the write.
void answer_save(WebKitURISchemeRequest* request, SchemeState& state) {
  if (state.saving) {
    SchemeResponse busy = save_failure_response(save_in_progress());
    finish_with(request, busy);
    return;
  }
  RequestBody body;
  read_body(request, body, max_save_body);
  auto save = read_save_request(body.bytes());
  if (!save) {
    SchemeResponse refused = save_failure_response(save.error());
    finish_with(request, refused);
    return;
  }
  const std::string suggested_name = save->suggested_name;
  auto pending = std::make_unique<PendingSave>(request, std::move(*save), state);
  ask_where_to_save(window_of(request), suggested_name, [pending = std::move(pending)](auto path) mutable {
    if (!path) {
      pending->response = cancelled_response();
      finish_with(pending->request, pending->response);
      return;
    }
    pending->path = std::move(*path);
    GTask* task = g_task_new(nullptr, nullptr, finish_save, nullptr);
    g_task_set_task_data(task, pending.release(), nullptr);
    g_task_run_in_thread(task, write_chosen_file);
    g_object_unref(task);
  });
}

void answer_request(WebKitURISchemeRequest* request, gpointer user_data) {
  auto& state = *static_cast<SchemeState*>(user_data);
  // WebKit's path is already the path alone (no query or fragment): the handler takes it as it is.
  const char* raw_path = webkit_uri_scheme_request_get_path(request);
  const std::string_view path = raw_path != nullptr ? raw_path : "";
  if (path == save_file_route) {
    answer_save(request, state);
    return;
  }
  if (!is_engine_route(path)) {
    // The page or one of its fonts: a view of static bytes, answered at once.
    SchemeResponse response = LocalSchemeHandler{}.handle(path, {});
    finish_with(request, response);
    return;
  }

  auto call = std::make_unique<EngineCall>(request, path);
  read_body(request, call->body, max_request_body);
  state.engine->post([call = call.release()] {
    call->response = LocalSchemeHandler{}.handle(call->path, call->body.bytes());
    // Back to the main loop; the call (request reference, body, any reply left) goes with the source.
    g_idle_add_full(G_PRIORITY_DEFAULT, finish_engine_call, call,
                    [](gpointer data) { delete static_cast<EngineCall*>(data); });
  });
}

}  // namespace

void register_local_scheme(WebKitWebContext* context, EngineThread& engine) {
  webkit_web_context_register_uri_scheme(context, scheme_name, answer_request, new SchemeState{.engine = &engine},
                                         [](gpointer data) { delete static_cast<SchemeState*>(data); });

  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme_name);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme_name);
}

}  // namespace stravine::host
