#include "host/save_dialog.hpp"

#include <memory>
#include <utility>

namespace stravine::host {
namespace {

struct OpenDialog {
  SaveChoice choice;
  bool answered = false;

  void answer(std::optional<std::string> path) {
    if (std::exchange(answered, true)) return;
    choice(std::move(path));
  }
};

// The documents folder where the desktop names one that exists, else home.
std::string starting_folder() {
  const char* documents = g_get_user_special_dir(G_USER_DIRECTORY_DOCUMENTS);
  if (documents != nullptr && g_file_test(documents, G_FILE_TEST_IS_DIR)) return documents;
  return g_get_home_dir();
}

void on_response(GtkDialog* dialog, gint response, gpointer data) {
  std::optional<std::string> path;
  if (response == GTK_RESPONSE_ACCEPT) {
    if (gchar* chosen = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog)); chosen != nullptr) {
      path = chosen;
      g_free(chosen);
    }
  }
  static_cast<OpenDialog*>(data)->answer(std::move(path));
  gtk_widget_destroy(GTK_WIDGET(dialog));
}

// Destroyed without a response (its parent closed): that is no choice.
void on_destroy(GtkWidget*, gpointer data) {
  std::unique_ptr<OpenDialog> open(static_cast<OpenDialog*>(data));
  open->answer(std::nullopt);
}

}  // namespace

void ask_where_to_save(GtkWindow* parent, std::string_view suggested_name, SaveChoice choice) {
  GtkWidget* dialog = gtk_file_chooser_dialog_new(save_dialog_title, parent, GTK_FILE_CHOOSER_ACTION_SAVE, "_Cancel",
                                                  GTK_RESPONSE_CANCEL, "_Save", GTK_RESPONSE_ACCEPT, nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  // The file is written with POSIX calls: no remote locations.
  gtk_file_chooser_set_local_only(chooser, TRUE);
  gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  gtk_file_chooser_set_current_folder(chooser, starting_folder().c_str());
  gtk_file_chooser_set_current_name(chooser, std::string(suggested_name).c_str());
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
  gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
  gtk_window_set_destroy_with_parent(GTK_WINDOW(dialog), TRUE);

  auto* open = new OpenDialog{.choice = std::move(choice)};
  g_signal_connect(dialog, "response", G_CALLBACK(on_response), open);
  g_signal_connect(dialog, "destroy", G_CALLBACK(on_destroy), open);
  gtk_widget_show(dialog);
}

}  // namespace stravine::host
