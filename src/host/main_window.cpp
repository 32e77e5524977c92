#include "host/main_window.hpp"

#include "host/navigation_policy.hpp"
#include "host/storage_paths.hpp"
#include "host/webkit_scheme_adapter.hpp"
#include "page/page_document.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <optional>
#include <string>

namespace stravine::host {

namespace {

constexpr int initial_width = 1220;
constexpr int initial_height = 820;
constexpr int minimum_width = 950;
constexpr int minimum_height = 650;

struct MainWindow {
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  bool page_loaded = false;            // the start page has finished loading since the last (re)start
  std::optional<std::string> failure;  // set when the web view could not start
};

// The main loop may not run yet (or any more) when a window or web process goes away.
void quit_main_loop() {
  if (gtk_main_level() > 0) gtk_main_quit();
}

const char* termination_text(WebKitWebProcessTerminationReason reason) {
  switch (reason) {
    case WEBKIT_WEB_PROCESS_CRASHED:
      return "crashed";
    case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT:
      return "exceeded its memory limit";
    case WEBKIT_WEB_PROCESS_TERMINATED_BY_API:
      return "was terminated";
  }
  return "ended";
}

// Nothing is ever downloaded, whether a response the view cannot show or a context menu's
// "Download Linked File".
void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer) { webkit_download_cancel(download); }

// The web process's own memory watch (docs/performance.md). By default its limit is the machine's
// RAM, so on a desktop WebKit would let the page grow to gigabytes before releasing anything. The
// wallet page's web process holds about 200 MB resident (its shared libraries included): past
// 330 MB WebKit drops its caches and collects garbage, past 500 MB it does so harder. It never
// kills the process, which would take the unlocked session and anything typed with it.
WebKitMemoryPressureSettings* create_memory_pressure_settings() {
  WebKitMemoryPressureSettings* memory = webkit_memory_pressure_settings_new();
  webkit_memory_pressure_settings_set_memory_limit(memory, 1000);  // MB
  webkit_memory_pressure_settings_set_conservative_threshold(memory, 0.33);
  webkit_memory_pressure_settings_set_strict_threshold(memory, 0.5);
  webkit_memory_pressure_settings_set_kill_threshold(memory, 0);  // never
  webkit_memory_pressure_settings_set_poll_interval(memory, 10);  // seconds; a check reads /proc/self/statm
  return memory;
}

WebKitWebContext* create_web_context(EngineThread& engine) {
  const StoragePaths paths = default_storage_paths();
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
      "base-data-directory", paths.data_dir.c_str(), "base-cache-directory", paths.cache_dir.c_str(), nullptr);
  WebKitMemoryPressureSettings* memory = create_memory_pressure_settings();
  auto* context = WEBKIT_WEB_CONTEXT(
      g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", data, "memory-pressure-settings", memory, nullptr));
  webkit_memory_pressure_settings_free(memory);
  g_object_unref(data);
  register_local_scheme(context, engine);
  // One page from the executable, no navigation: nothing is worth caching, in memory or on disk.
  webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  g_signal_connect(context, "download-started", G_CALLBACK(on_download_started), nullptr);
  return context;
}

WebKitSettings* create_settings(bool developer_tools) {
  WebKitSettings* settings = webkit_settings_new();
  // The page is drawn on the processor and shown without GL compositing: a form page this size
  // paints in milliseconds, while compositing costs a GL context, its shaders (seconds to compile
  // on a desktop without a GPU, whose software GL starts with an empty shader cache) and its
  // memory (docs/performance.md).
  webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  // The inspector reads and runs anything in the page, the master password included: only on request.
  webkit_settings_set_enable_developer_extras(settings, developer_tools ? TRUE : FALSE);
  // Lets the page write the clipboard without a fresh user gesture, e.g. after awaiting a dialog.
  webkit_settings_set_javascript_can_access_clipboard(settings, TRUE);
  return settings;
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  if (event == WEBKIT_LOAD_FINISHED) static_cast<MainWindow*>(data)->page_loaded = true;
}

// A web process that dies before the page loaded means the web view cannot run here: report it.
// One that dies later took the page's in-memory state with it; the vault is in local storage,
// so start the page again.
void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer data) {
  auto& main = *static_cast<MainWindow*>(data);
  if (!main.page_loaded) {
    if (!main.failure) {
      main.failure =
          std::string{"the web view's content process "} + termination_text(reason) + " before the page had loaded";
    }
    // Destroying the view inside its own signal would pull it from under WebKit.
    quit_main_loop();
    return;
  }
  main.page_loaded = false;
  webkit_web_view_load_uri(view, start_url);
}

// Every navigation of the view and of its frames, and every request for a new window, passes
// here: only the wallet page loads; an http(s) link the user clicked opens in the desktop's
// browser. Applies in both modes: automation only changes who drives the page.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
    // Only what the view can show; nothing is ever downloaded.
    if (webkit_response_policy_decision_is_mime_type_supported(WEBKIT_RESPONSE_POLICY_DECISION(decision))) {
      webkit_policy_decision_use(decision);
    } else {
      webkit_policy_decision_ignore(decision);
    }
    return TRUE;
  }
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  const NavigationVerdict verdict = decide_navigation({
      .uri = uri != nullptr ? uri : "",
      .new_window = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION,
      .link_clicked = webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED,
      .user_gesture = webkit_navigation_action_is_user_gesture(action) != FALSE,
  });
  if (verdict == NavigationVerdict::load) {
    webkit_policy_decision_use(decision);
    return TRUE;
  }
  webkit_policy_decision_ignore(decision);
  if (verdict == NavigationVerdict::open_in_browser) {
    // A desktop without a browser leaves the link unopened; the page stays as it is.
    GError* error = nullptr;
    if (!gtk_show_uri_on_window(GTK_WINDOW(static_cast<MainWindow*>(data)->window), uri, GDK_CURRENT_TIME, &error)) {
      g_error_free(error);
    }
  }
  return TRUE;
}

// A script's or link's new window never gets a view (decide-policy refuses it first anyway).
GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

void on_view_close(WebKitWebView*, gpointer data) { gtk_widget_destroy(static_cast<MainWindow*>(data)->window); }

WebKitWebView* on_create_web_view(WebKitAutomationSession*, gpointer data) {
  return static_cast<MainWindow*>(data)->view;
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, std::string{application_name}.c_str());
  webkit_application_info_set_version(info, STRAVINE_VERSION_MAJOR, STRAVINE_VERSION_MINOR, STRAVINE_VERSION_PATCH);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_create_web_view), data);
}

// The page's background from the window's first frame on, before the page has drawn: the X
// server's fill of the newly mapped window (black otherwise), GTK's first frame of the window
// (the theme's near-white) and the view's own until the web process has painted (white).
GdkRGBA page_background() {
  GdkRGBA colour{};
  gdk_rgba_parse(&colour, std::string{page::page_background_colour()}.c_str());
  return colour;
}

void on_window_realized(GtkWidget* window, gpointer) {
  const GdkRGBA background = page_background();
  // GTK 3 has no other call that sets what the display server fills a new window with.
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  gdk_window_set_background_rgba(gtk_widget_get_window(window), &background);
  G_GNUC_END_IGNORE_DEPRECATIONS
}

void paint_window_background(GtkWidget* window) {
  const std::string css = "window { background-color: " + std::string{page::page_background_colour()} + "; }";
  GtkCssProvider* provider = gtk_css_provider_new();
  gtk_css_provider_load_from_data(provider, css.c_str(), -1, nullptr);
  gtk_style_context_add_provider(gtk_widget_get_style_context(window), GTK_STYLE_PROVIDER(provider),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(provider);
  g_signal_connect_after(window, "realize", G_CALLBACK(on_window_realized), nullptr);
}

GtkWidget* create_window() {
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), window_title);
  gtk_window_set_default_size(GTK_WINDOW(window), initial_width, initial_height);
  GdkGeometry minimum{};
  minimum.min_width = minimum_width;
  minimum.min_height = minimum_height;
  gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &minimum, GDK_HINT_MIN_SIZE);
  g_signal_connect(window, "destroy", G_CALLBACK(quit_main_loop), nullptr);
  paint_window_background(window);
  return window;
}

}  // namespace

std::expected<void, std::string> run_main_window(const MainWindowOptions& options) {
  MainWindow main;
  main.window = create_window();

  WebKitWebContext* context = create_web_context(*options.engine);
  WebKitSettings* settings = create_settings(options.developer_tools);
  if (options.automation) {
    webkit_web_context_set_automation_allowed(context, TRUE);
    g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), &main);
  }
  main.view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "settings", settings,
                                           "is-controlled-by-automation", gboolean{options.automation}, nullptr));
  g_object_unref(settings);
  const GdkRGBA background = page_background();
  webkit_web_view_set_background_color(main.view, &background);
  g_signal_connect(main.view, "load-changed", G_CALLBACK(on_load_changed), &main);
  g_signal_connect(main.view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), &main);
  g_signal_connect(main.view, "decide-policy", G_CALLBACK(on_decide_policy), &main);
  g_signal_connect(main.view, "create", G_CALLBACK(on_create), nullptr);
  if (options.automation) g_signal_connect(main.view, "close", G_CALLBACK(on_view_close), &main);

  webkit_web_view_load_uri(main.view, start_url);  // first, so the web process starts while the window maps
  gtk_container_add(GTK_CONTAINER(main.window), GTK_WIDGET(main.view));
  gtk_widget_show_all(main.window);

  // Until the window is closed (by the user, or by WebDriver through the view) or the web view
  // fails to start.
  if (!main.failure) gtk_main();

  if (main.failure) {
    gtk_widget_destroy(main.window);
    return std::unexpected(*main.failure);
  }
  g_object_unref(context);
  return {};
}

}  // namespace stravine::host
