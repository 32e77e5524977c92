#pragma once
// GTK's own save dialog, where the user chooses the file a page's save goes to.
#include <gtk/gtk.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace stravine::host {

inline constexpr const char* save_dialog_title = "Save File";

// Gets the chosen file's path, or nothing when the user closed the dialog without choosing.
using SaveChoice = std::move_only_function<void(std::optional<std::string> path)>;

// Shows GtkFileChooserDialog (save action, titled save_dialog_title, modal to parent, local files
// only, in the user's documents folder or home, suggested_name filled in, and asking before it
// replaces a file) and returns at once. choice runs exactly once on the main loop: when the user
// accepts or cancels, or when the dialog goes away with its parent.
void ask_where_to_save(GtkWindow* parent, std::string_view suggested_name, SaveChoice choice);

}  // namespace stravine::host
