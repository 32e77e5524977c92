/* The floor of the start-up benchmark: a bare WebKitGTK window of the wallet's size, with the
 * wallet's web view settings (no accelerated compositing, the document-viewer cache model) and
 * its environment (no GL in the program: GDK_GL and WEBKIT_DISABLE_DMABUF_RENDERER, as
 * src/host/main.cpp sets them), that shows a page holding one line of text on the wallet's
 * background colour and nothing else: no style sheet, no script, no font of its own, no custom
 * scheme. What the wallet takes beyond this window is its own work: its page, its fonts and its
 * engine.
 *
 *   bare_window [--automation]
 *
 * --automation lets WebKitWebDriver drive it, as the benchmark starts the wallet, so both are
 * timed the same way. Only GTK and WebKitGTK's public interface. */
#include <gtk/gtk.h>
#include <string.h>
#include <webkit2/webkit2.h>

static const char page[] =
    "<!DOCTYPE html><html style=\"background:#0B0F19;color:#F8FAFC\"><title>Bare window</title>"
    "<p>A bare WebKitGTK window</p></html>";

static WebKitWebView* on_create_web_view(WebKitAutomationSession* session, gpointer view) {
  (void)session;
  return WEBKIT_WEB_VIEW(view);
}

static void on_automation_started(WebKitWebContext* context, WebKitAutomationSession* session, gpointer view) {
  (void)context;
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, "bare-window");
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_create_web_view), view);
}

static void on_view_close(WebKitWebView* view, gpointer window) {
  (void)view;
  gtk_widget_destroy(GTK_WIDGET(window));
}

int main(int argc, char** argv) {
  gboolean automation = FALSE;
  for (int i = 1; i < argc; i++) automation = automation || strcmp(argv[i], "--automation") == 0;
  g_setenv("GDK_GL", "disable", FALSE);
  g_setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", FALSE);
  if (!gtk_init_check(NULL, NULL)) {
    g_printerr("bare_window: cannot open a display\n");
    return 1;
  }
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1220, 820);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);

  WebKitWebContext* context = webkit_web_context_new();
  webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  WebKitWebView* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "settings", settings,
                                                     "is-controlled-by-automation", automation, NULL));
  g_object_unref(settings);
  if (automation) {
    webkit_web_context_set_automation_allowed(context, TRUE);
    g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), view);
    g_signal_connect(view, "close", G_CALLBACK(on_view_close), window);
  }
  webkit_web_view_load_html(view, page, "about:blank");
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  gtk_widget_show_all(window);
  gtk_main();
  g_object_unref(context);
  return 0;
}
