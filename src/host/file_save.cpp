#include "host/file_save.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>
#include <utility>

#include "codec/json_writer.hpp"
#include "codec/utf8.hpp"
#include "engine/json_record_reader.hpp"

namespace stravine::host {
namespace {

constexpr engine::FieldSpec kSaveRequestFields[] = {
    {"suggested_name", engine::FieldType::text},
    {"content", engine::FieldType::text},
};

// Hidden, and short whatever the target's name, so that a 255-byte name still fits beside it.
constexpr std::string_view kTemporaryPattern = ".stravine-save-XXXXXX";

SchemeResponse json_response(std::uint16_t status, std::string body) {
  return {.status = status, .headers = {{"Content-Type", "application/json"}}, .body = std::move(body)};
}

std::string errno_text(int error) { return std::system_category().message(error); }

// A file descriptor closed when it goes out of scope, unless it was closed (and checked) first.
class FileDescriptor {
public:
  explicit FileDescriptor(int fd) noexcept : fd_(fd) {}
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const noexcept { return fd_; }
  // close() reports a write-back failure of some file systems: it is part of writing.
  bool close() noexcept { return ::close(std::exchange(fd_, -1)) == 0; }

private:
  int fd_;
};

bool write_all(int fd, std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      if (written == 0) errno = EIO;
      return false;
    }
    bytes = bytes.subspan(static_cast<std::size_t>(written));
  }
  return true;
}

// Writes the temporary file; on failure errno says why and the caller removes it.
bool fill_temporary(int fd, std::span<const std::uint8_t> bytes) {
  // The file was created 0600 less the umask: set exactly 0600, read and write for the owner only.
  return ::fchmod(fd, S_IRUSR | S_IWUSR) == 0 && write_all(fd, bytes) && ::fsync(fd) == 0;
}

}  // namespace

std::expected<void, std::string> check_file_name(std::string_view name) {
  if (name.empty()) return std::unexpected("a file name cannot be empty");
  if (name.size() > max_file_name) return std::unexpected("more than " + std::to_string(max_file_name) + " bytes");
  if (!codec::is_utf8({reinterpret_cast<const std::uint8_t*>(name.data()), name.size()})) {
    return std::unexpected("not UTF-8 text");
  }
  if (name.find('\0') != std::string_view::npos) return std::unexpected("a file name cannot hold NUL");
  if (name.find('/') != std::string_view::npos) {
    return std::unexpected("a file name cannot hold '/' (the folder is the user's choice)");
  }
  if (name == "." || name == "..") return std::unexpected("'.' and '..' name folders, not files");
  return {};
}

std::expected<SaveRequest, SaveFailure> read_save_request(std::span<const std::uint8_t> body) {
  if (body.size() > max_save_body) {
    return std::unexpected(SaveFailure{
        .status = 413, .message = "Request body too large: more than " + std::to_string(max_save_body) + " bytes"});
  }
  auto values = engine::read_json_record(body, "SaveFileRequest", kSaveRequestFields);
  if (!values) return std::unexpected(SaveFailure{.status = 400, .message = "Invalid JSON: " + values.error()});
  SaveRequest request{.suggested_name = std::string(std::get<engine::SecretText>((*values)[0]).view()),
                      .content = std::move(std::get<engine::SecretText>((*values)[1]))};
  if (auto name = check_file_name(request.suggested_name); !name) {
    return std::unexpected(SaveFailure{.status = 400, .message = "Invalid suggested_name: " + name.error()});
  }
  return request;
}

std::expected<void, std::string> write_file_atomically(std::string_view folder, std::string_view name,
                                                       std::span<const std::uint8_t> bytes) {
  const std::string directory = folder.empty() ? std::string(".") : std::string(folder);
  const auto failed = [&](std::string_view reason) {
    return std::unexpected("Could not save \"" + std::string(name) + "\" in " + directory + ": " + std::string(reason));
  };
  if (auto valid = check_file_name(name); !valid) return failed(valid.error());
  const std::string base = directory.ends_with('/') ? directory : directory + "/";
  const std::string target = base + std::string(name);

  std::string temporary = base + std::string(kTemporaryPattern);
  // O_CREAT | O_EXCL with mode 0600, under a name no other file has.
  FileDescriptor file(::mkostemp(temporary.data(), O_CLOEXEC));
  if (file.get() < 0) return failed(errno_text(errno));
  int error = 0;
  if (!fill_temporary(file.get(), bytes)) error = errno;
  if (!file.close() && error == 0) error = errno;
  if (error == 0 && ::rename(temporary.c_str(), target.c_str()) != 0) error = errno;
  if (error != 0) {
    ::unlink(temporary.c_str());
    return failed(errno_text(error));
  }

  // The rename itself is on disk only once the folder is.
  FileDescriptor parent(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (parent.get() < 0 || ::fsync(parent.get()) != 0) return failed(errno_text(errno));
  return {};
}

SchemeResponse save_into_folder(std::string_view folder, std::span<const std::uint8_t> body) {
  auto request = read_save_request(body);
  if (!request) return save_failure_response(request.error());
  const auto content = request->content.view();
  const std::span bytes{reinterpret_cast<const std::uint8_t*>(content.data()), content.size()};
  if (auto written = write_file_atomically(folder, request->suggested_name, bytes); !written) {
    return save_failure_response({.status = 400, .message = std::move(written.error())});
  }
  return saved_response(request->suggested_name);
}

SchemeResponse saved_response(std::string_view name) {
  std::string body;
  codec::JsonWriter(body).begin_object().key("name").string(name).key("status").string("saved").end_object();
  return json_response(200, std::move(body));
}

SchemeResponse cancelled_response() { return json_response(200, R"({"status":"cancelled"})"); }

SchemeResponse save_failure_response(const SaveFailure& failure) {
  return json_response(failure.status, error_envelope(failure.message));
}

SaveFailure save_in_progress() { return {.status = 409, .message = "A save is already in progress"}; }

}  // namespace stravine::host
