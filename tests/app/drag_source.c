/* drag-source URI: a small window whose one button can be dragged, offering URI as a link
 * (text/uri-list, _NETSCAPE_URL, text/plain), as a file manager or a browser's address bar does.
 * The app tests drag it onto the wallet with xdotool. It prints "ready" once shown, "data" each
 * time a drop target takes the link, and "end" when a drag ends. */
#include <gtk/gtk.h>
#include <stdio.h>
#include <string.h>

static const char* uri;

static void on_drag_data_get(GtkWidget* widget, GdkDragContext* context, GtkSelectionData* data, guint info, guint time,
                             gpointer user_data) {
  (void)widget, (void)context, (void)time, (void)user_data;
  if (info == 0) {
    gchar* uris[] = {(gchar*)uri, NULL};
    gtk_selection_data_set_uris(data, uris);
  } else {
    gtk_selection_data_set(data, gtk_selection_data_get_target(data), 8, (const guchar*)uri, (gint)strlen(uri));
  }
  puts("data");
  fflush(stdout);
}

static void on_drag_end(GtkWidget* widget, GdkDragContext* context, gpointer user_data) {
  (void)widget, (void)context, (void)user_data;
  puts("end");
  fflush(stdout);
}

static gboolean announce(gpointer data) {
  (void)data;
  puts("ready");
  fflush(stdout);
  return G_SOURCE_REMOVE;
}

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  if (argc != 2) {
    fputs("usage: drag-source URI\n", stderr);
    return 2;
  }
  uri = argv[1];
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "drag source");
  gtk_window_set_default_size(GTK_WINDOW(window), 200, 120);
  GtkWidget* button = gtk_button_new_with_label("link");
  const GtkTargetEntry targets[] = {
      {"text/uri-list", 0, 0}, {"_NETSCAPE_URL", 0, 1}, {"text/plain;charset=utf-8", 0, 2}, {"text/plain", 0, 3}};
  gtk_drag_source_set(button, GDK_BUTTON1_MASK, targets, G_N_ELEMENTS(targets), GDK_ACTION_COPY | GDK_ACTION_LINK);
  g_signal_connect(button, "drag-data-get", G_CALLBACK(on_drag_data_get), NULL);
  g_signal_connect(button, "drag-end", G_CALLBACK(on_drag_end), NULL);
  gtk_container_add(GTK_CONTAINER(window), button);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  gtk_widget_show_all(window);
  g_idle_add(announce, NULL);
  gtk_main();
  return 0;
}
