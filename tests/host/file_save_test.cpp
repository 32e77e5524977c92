#include "host/file_save.hpp"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <nlohmann/json.hpp>

#include <csignal>
#include <cstdio>
#include <expected>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>

#include "../engine/test_support.hpp"

namespace stravine::host {
namespace {

namespace fs = std::filesystem;
using test::span_of;

std::string body_text(const SchemeResponse& response) {
  const auto bytes = response.body_bytes();
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

std::string read_file(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), {}};
}

void write_plain_file(const fs::path& path, std::string_view text, fs::perms mode = fs::perms(0644)) {
  std::ofstream(path, std::ios::binary) << text;
  fs::permissions(path, mode);
}

// The permission bits in octal, as failure messages show them.
std::string octal(unsigned bits) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", bits);
  return text;
}
std::string mode_of(const fs::path& path) {
  return octal(static_cast<unsigned>(fs::symlink_status(path).permissions() & fs::perms::mask));
}

// The names in a folder, to show that a write left nothing beside what it was asked to write.
std::set<std::string> entries(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename());
  return names;
}

// A fresh folder for one test, removed with everything in it.
class SaveFolder {
public:
  SaveFolder() {
    std::string pattern = (fs::temp_directory_path() / "stravine-save-test-XXXXXX").string();
    path_ = ::mkdtemp(pattern.data());
  }
  SaveFolder(const SaveFolder&) = delete;
  SaveFolder& operator=(const SaveFolder&) = delete;
  ~SaveFolder() {
    std::error_code ignored;
    fs::permissions(path_, fs::perms::owner_all, ignored);
    fs::remove_all(path_, ignored);
  }
  const fs::path& path() const { return path_; }
  std::string text() const { return path_.string(); }

private:
  fs::path path_;
};

// The process's umask for one scope.
class ScopedUmask {
public:
  explicit ScopedUmask(mode_t mask) : previous_(::umask(mask)) {}
  ~ScopedUmask() { ::umask(previous_); }
  ScopedUmask(const ScopedUmask&) = delete;
  ScopedUmask& operator=(const ScopedUmask&) = delete;

private:
  mode_t previous_;
};

std::string save_body(std::string_view name, std::string_view content) {
  return nlohmann::json{{"suggested_name", name}, {"content", content}}.dump();
}

TEST(FileSave, AcceptsOnlyPlainFileNames) {
  const std::string longest(max_file_name, 'n');
  const struct {
    std::string name;
    std::string error;  // empty: accepted
  } cases[] = {
      {"veskar-stravine-wallet-2027-01-03.json", ""},
      {"history.csv", ""},
      {"n", ""},
      {".hidden", ""},
      {"...", ""},
      {"..json", ""},
      {"name with spaces & 'quotes'.txt", ""},
      {"caf\xc3\xa9 \xe2\x82\xac.json", ""},
      {"back\\slash", ""},
      {longest, ""},
      {"", "a file name cannot be empty"},
      {".", "'.' and '..' name folders, not files"},
      {"..", "'.' and '..' name folders, not files"},
      {"a/b.json", "a file name cannot hold '/' (the folder is the user's choice)"},
      {"/etc/passwd", "a file name cannot hold '/' (the folder is the user's choice)"},
      {"../wallet.json", "a file name cannot hold '/' (the folder is the user's choice)"},
      {"folder/", "a file name cannot hold '/' (the folder is the user's choice)"},
      {std::string("a\0b", 3), "a file name cannot hold NUL"},
      {std::string(1, '\0'), "a file name cannot hold NUL"},
      {longest + "n", "more than 255 bytes"},
      {"overlong \xc0\xaf slash", "not UTF-8 text"},
      {"bad \xff.json", "not UTF-8 text"},
      {"cut \xc3", "not UTF-8 text"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto checked = check_file_name(c.name);
    if (c.error.empty()) {
      EXPECT_TRUE(checked.has_value()) << checked.error();
    } else {
      ASSERT_FALSE(checked.has_value());
      EXPECT_EQ(checked.error(), c.error);
    }
  }
}

TEST(FileSave, ReadsTheRequestStrictlyWithTheNameRules) {
  // Escapes decode to the characters they stand for, in the name as in the content.
  const std::string body = R"({"content":"line\n\"quoted\" caf\u00e9 \ud83d\ude00","suggested_name":"w\u00e9.json"})";
  const auto request = read_save_request(span_of(body));
  ASSERT_TRUE(request.has_value()) << request.error().message;
  EXPECT_EQ(request->suggested_name, "w\xc3\xa9.json");
  EXPECT_EQ(request->content.view(), "line\n\"quoted\" caf\xc3\xa9 \xf0\x9f\x98\x80");

  const struct {
    std::string body;
    std::string error;
  } refused[] = {
      {"", "Invalid JSON: expected a JSON value, found end of input at line 1, column 1"},
      {R"({"suggested_name":"a.json"})", "Invalid JSON: missing field `content` at line 1, column 27"},
      {R"({"suggested_name":7,"content":""})",
       "Invalid JSON: invalid type for field `suggested_name`: expected a string, found a number at line 1, column 19"},
      {R"({"suggested_name":"a","content":"x","content":"y"})",
       "Invalid JSON: duplicate field `content` at line 1, column 37"},
      // A name spelled with escapes is checked as the characters they stand for.
      {R"({"suggested_name":"..\/..\/x","content":""})",
       "Invalid suggested_name: a file name cannot hold '/' (the folder is the user's choice)"},
      {R"({"suggested_name":"a\u0000b","content":""})", "Invalid suggested_name: a file name cannot hold NUL"},
      {R"({"suggested_name":"\u002e\u002e","content":""})",
       "Invalid suggested_name: '.' and '..' name folders, not files"},
      {R"({"suggested_name":"","content":"x"})", "Invalid suggested_name: a file name cannot be empty"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.body);
    const auto failed = read_save_request(span_of(c.body));
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error().status, 400);
    EXPECT_EQ(failed.error().message, c.error);
  }
}

TEST(FileSave, TakesABodyOfUpToEightMebibytesWhereTheEngineRoutesStopAtOne) {
  static_assert(max_save_body == 8388608);
  const auto padded = [](std::size_t size) {
    std::string body = save_body("big.json", std::string(3 * max_request_body, 'c'));
    body.insert(body.size() - 1, size - body.size(), ' ');
    return body;
  };
  const auto at_limit = read_save_request(span_of(padded(max_save_body)));
  ASSERT_TRUE(at_limit.has_value()) << at_limit.error().message;
  EXPECT_EQ(at_limit->content.size(), 3 * max_request_body);

  const auto over = read_save_request(span_of(padded(max_save_body + 1)));
  ASSERT_FALSE(over.has_value());
  EXPECT_EQ(over.error().status, 413);
  EXPECT_EQ(over.error().message, "Request body too large: more than 8388608 bytes");
}

TEST(FileSave, WritesTheBytesWithModeSixHundredWhateverTheUmask) {
  const std::string content = "{\"format\":\"backup\"}\n\xc3\xa9" + std::string(100000, 'z');
  for (const mode_t mask : {mode_t{0}, mode_t{022}, mode_t{0277}, mode_t{0777}}) {
    SCOPED_TRACE("umask " + octal(mask));
    SaveFolder folder;
    {
      const ScopedUmask umask(mask);
      const auto written = write_file_atomically(folder.text(), "wallet.json", span_of(content));
      ASSERT_TRUE(written.has_value()) << written.error();
    }
    EXPECT_EQ(read_file(folder.path() / "wallet.json"), content);
    EXPECT_EQ(mode_of(folder.path() / "wallet.json"), "0600");
    EXPECT_EQ(entries(folder.path()), std::set<std::string>{"wallet.json"}) << "no temporary file is left";
  }
  // A name given here is checked too: no path reaches beyond the folder.
  SaveFolder checked;
  const auto escaped = write_file_atomically(checked.text(), "../escaped.json", span_of(content));
  ASSERT_FALSE(escaped.has_value());
  EXPECT_EQ(escaped.error(), "Could not save \"../escaped.json\" in " + checked.text() +
                                 ": a file name cannot hold '/' (the folder is the user's choice)");
  EXPECT_TRUE(entries(checked.path()).empty());
  EXPECT_FALSE(fs::exists(checked.path().parent_path() / "escaped.json"));

  // An empty text is an empty file; a folder given with its final '/' is the same folder.
  SaveFolder folder;
  ASSERT_TRUE(write_file_atomically(folder.text() + "/", "empty.csv", {}).has_value());
  EXPECT_EQ(fs::file_size(folder.path() / "empty.csv"), 0u);
  EXPECT_EQ(entries(folder.path()), std::set<std::string>{"empty.csv"});
}

TEST(FileSave, ReplacesAnExistingFileOrLinkWholeAndNeverWritesThroughIt) {
  SaveFolder folder;
  const fs::path target = folder.path() / "wallet.json";
  const std::string old_text(50000, 'o');
  write_plain_file(target, old_text);
  // A second name of the old file: a write in place would change what it reads too.
  fs::create_hard_link(target, folder.path() / "old-copy");
  const fs::path elsewhere = folder.path() / "elsewhere.txt";
  write_plain_file(elsewhere, "left alone");
  fs::create_symlink(elsewhere, folder.path() / "link.json");

  ASSERT_TRUE(write_file_atomically(folder.text(), "wallet.json", span_of("new")).has_value());
  EXPECT_EQ(read_file(target), "new");
  EXPECT_EQ(mode_of(target), "0600");
  EXPECT_EQ(read_file(folder.path() / "old-copy"), old_text);
  EXPECT_EQ(fs::hard_link_count(target), 1u);

  ASSERT_TRUE(write_file_atomically(folder.text(), "link.json", span_of("saved")).has_value());
  EXPECT_FALSE(fs::is_symlink(folder.path() / "link.json"));
  EXPECT_EQ(read_file(folder.path() / "link.json"), "saved");
  EXPECT_EQ(read_file(elsewhere), "left alone");
  EXPECT_EQ(entries(folder.path()), (std::set<std::string>{"elsewhere.txt", "link.json", "old-copy", "wallet.json"}));
}

// The file size limit of this process, lowered for one scope; a write past it fails with EFBIG
// (for root too) instead of ending the process.
class ScopedFileSizeLimit {
public:
  explicit ScopedFileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &previous_);
    previous_signal_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit lowered = previous_;
    lowered.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &lowered);
  }
  ~ScopedFileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &previous_);
    std::signal(SIGXFSZ, previous_signal_);
  }
  ScopedFileSizeLimit(const ScopedFileSizeLimit&) = delete;
  ScopedFileSizeLimit& operator=(const ScopedFileSizeLimit&) = delete;

private:
  rlimit previous_{};
  void (*previous_signal_)(int) = nullptr;
};

TEST(FileSave, AFailedWriteLeavesNoTemporaryFileAndSaysWhy) {
  const std::string content(64 * 1024, 'x');
  const struct {
    std::string what;
    std::function<void(const SaveFolder&)> prepare;  // before the write, in the folder
    std::string folder_below;                        // the folder written to, below the test's
    std::string reason;
    std::function<std::expected<void, std::string>(const std::string&)> write;
  } cases[] = {
      {"no such folder", [](const SaveFolder&) {}, "missing", "No such file or directory",
       [&](const std::string& f) { return write_file_atomically(f, "wallet.json", span_of(content)); }},
      {"a folder is in the way of the name",
       [](const SaveFolder& f) {
         fs::create_directory(f.path() / "wallet.json");
         write_plain_file(f.path() / "wallet.json" / "inside", "x");
       },
       "", "Is a directory",
       [&](const std::string& f) { return write_file_atomically(f, "wallet.json", span_of(content)); }},
      {"the write stops halfway", [](const SaveFolder&) {}, "", "File too large",
       [&](const std::string& f) {
         const ScopedFileSizeLimit limit(4096);
         return write_file_atomically(f, "wallet.json", span_of(content));
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SaveFolder folder;
    c.prepare(folder);
    const auto before = entries(folder.path());
    const std::string target_folder = c.folder_below.empty() ? folder.text() : folder.text() + "/" + c.folder_below;
    const auto written = c.write(target_folder);
    ASSERT_FALSE(written.has_value());
    EXPECT_EQ(written.error(), "Could not save \"wallet.json\" in " + target_folder + ": " + c.reason);
    EXPECT_EQ(entries(folder.path()), before);
  }

  // A folder the user may not write to (root may write anywhere, so only for other users).
  if (::geteuid() != 0) {
    SaveFolder folder;
    fs::permissions(folder.path(), fs::perms(0500));
    const auto written = write_file_atomically(folder.text(), "wallet.json", span_of(content));
    ASSERT_FALSE(written.has_value());
    EXPECT_EQ(written.error(), "Could not save \"wallet.json\" in " + folder.text() + ": Permission denied");
    EXPECT_TRUE(entries(folder.path()).empty());
  }
}

TEST(FileSave, SaveIntoFolderAnswersAsTheRouteDoes) {
  SaveFolder folder;
  const std::string content = "date,type\n2027-01-03T10:00:00Z,received\n";
  const auto saved = save_into_folder(folder.text(), span_of(save_body("history.csv", content)));
  EXPECT_EQ(saved.status, 200);
  EXPECT_EQ(saved.headers, (std::vector<std::pair<std::string, std::string>>{{"Content-Type", "application/json"}}));
  EXPECT_EQ(body_text(saved), R"({"name":"history.csv","status":"saved"})");
  EXPECT_EQ(read_file(folder.path() / "history.csv"), content);
  EXPECT_EQ(mode_of(folder.path() / "history.csv"), "0600");

  const struct {
    std::string folder;
    std::string body;
    std::uint16_t status;
    std::string reply;
  } refused[] = {
      {folder.text(), save_body("../escape.json", "x"), 400,
       R"json({"error":"Invalid suggested_name: a file name cannot hold '/' (the folder is the user's choice)","status":"error"})json"},
      {folder.text(), std::string(max_save_body + 1, ' '), 413,
       R"({"error":"Request body too large: more than 8388608 bytes","status":"error"})"},
      {folder.text() + "/missing", save_body("w.json", "x"), 400,
       R"({"error":"Could not save \"w.json\" in )" + folder.text() +
           R"(/missing: No such file or directory","status":"error"})"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.reply);
    const auto response = save_into_folder(c.folder, span_of(c.body));
    EXPECT_EQ(response.status, c.status);
    EXPECT_EQ(body_text(response), c.reply);
  }
  EXPECT_EQ(entries(folder.path()), std::set<std::string>{"history.csv"});
  EXPECT_FALSE(fs::exists(folder.path().parent_path() / "escape.json"));

  EXPECT_EQ(body_text(cancelled_response()), R"({"status":"cancelled"})");
  EXPECT_EQ(cancelled_response().status, 200);
  const auto busy = save_failure_response(save_in_progress());
  EXPECT_EQ(busy.status, 409);
  EXPECT_EQ(body_text(busy), R"({"error":"A save is already in progress","status":"error"})");
}

}  // namespace
}  // namespace stravine::host
