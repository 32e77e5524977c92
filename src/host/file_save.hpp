#pragma once
// The "/save-file" route's GTK-free part: the page asks to save a text under a suggested name,
// and the host writes it where the user chose (the window's save dialog, or the test host's
// folder). Here: reading and checking the request, writing the file whole or not at all, and
// the replies the page reads.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "engine/secret_text.hpp"
#include "host/scheme_handler.hpp"

namespace stravine::host {

// The largest body the save route takes (a backup of a large wallet is well under 1 MiB); the
// engine routes keep max_request_body. Whoever reads a body needs no more than one byte beyond.
inline constexpr std::size_t max_save_body = 8 * 1024 * 1024;

// The longest file name most file systems hold (NAME_MAX).
inline constexpr std::size_t max_file_name = 255;

struct SaveRequest {
  std::string suggested_name;
  engine::SecretText content;  // a backup holds the encrypted vault: wiped when let go
};

// A refused request or a failed write: the HTTP status and the message the page shows.
struct SaveFailure {
  std::uint16_t status = 400;
  std::string message;
};

// Body {"suggested_name":<string>,"content":<string>}, read by the engine's strict reader. A
// body over max_save_body is 413; a malformed one, or a name check_file_name refuses, is 400
// ("Invalid suggested_name: " and its reason).
[[nodiscard]] std::expected<SaveRequest, SaveFailure> read_save_request(std::span<const std::uint8_t> body);

// A plain file name: not empty, at most max_file_name bytes of UTF-8, no '/' and no NUL, not
// "." or "..". The message says which rule the name breaks ("a file name cannot be empty").
[[nodiscard]] std::expected<void, std::string> check_file_name(std::string_view name);

// Writes bytes to folder/name whole or not at all: a temporary file in folder, created
// exclusively with mode 0600 whatever the umask, written, flushed to disk, renamed over name
// (replacing a file, or a link itself, already there), then the folder flushed. On any failure
// the temporary file is removed and the message names the file, the folder and the reason (a
// name check_file_name refuses is one).
[[nodiscard]] std::expected<void, std::string> write_file_atomically(std::string_view folder, std::string_view name,
                                                                     std::span<const std::uint8_t> bytes);

// Reads the request and writes its content to folder/<suggested_name>: the test host's stand-in
// for a user who accepts the suggested name in that folder.
SchemeResponse save_into_folder(std::string_view folder, std::span<const std::uint8_t> body);

// The route's replies, JSON with members in key order: {"name":..,"status":"saved"} (200),
// {"status":"cancelled"} (200), {"error":..,"status":"error"} (failure.status).
SchemeResponse saved_response(std::string_view name);
SchemeResponse cancelled_response();
SchemeResponse save_failure_response(const SaveFailure& failure);

// What a second save gets while the first one's dialog is open (409).
SaveFailure save_in_progress();

}  // namespace stravine::host
