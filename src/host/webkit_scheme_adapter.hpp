#pragma once
// Binds the GTK-free LocalSchemeHandler to WebKit's custom URI scheme machinery.
#include <webkit2/webkit2.h>

#include "host/engine_thread.hpp"

namespace stravine::host {

inline constexpr const char* scheme_name = "stravine";

// Registers "stravine" on the context. The page is answered on the main thread before the
// callback returns; an engine route's request is read there, computed on engine (which must
// outlive the context) and finished back on the main loop, so the window stays responsive
// while the engine works. "/save-file" is answered once the user has chosen in GTK's save dialog
// (modal to the view's window) and the file is written, one save at a time. Every request is
// answered once. The scheme is marked
// secure (a secure context for the page) and CORS-enabled (fetch works on it), but not local:
// a local scheme would hide our response headers from the page's fetch.
void register_local_scheme(WebKitWebContext* context, EngineThread& engine);

}  // namespace stravine::host
