#pragma once
// Binds the GTK-free LocalSchemeHandler to WebKit's custom URI scheme machinery.
#include <webkit2/webkit2.h>

namespace stravine::host {

inline constexpr const char* scheme_name = "stravine";

// Registers "stravine" on the context: every request, navigations and the page's fetch calls,
// is answered on the main thread, once, before the callback returns. The scheme is marked
// secure (a secure context for the page) and CORS-enabled (fetch works on it), but not local:
// a local scheme would hide our response headers from the page's fetch.
void register_local_scheme(WebKitWebContext* context);

}  // namespace stravine::host
