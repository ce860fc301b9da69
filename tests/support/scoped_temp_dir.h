// ScopedTempDir: a new, empty directory under the system's temporary
// directory for the duration of one test, with the file access that host
// tests need.
//
// Calling sequence: make one (optionally entering it, so that it is the
// current directory), put files in it, run the code under test, read the
// files back. Destruction removes the directory with everything in it and,
// when it was entered, makes the former current directory current again.
//
// Error handling: a directory that cannot be made, a file that cannot be
// written and a file that cannot be read throw std::runtime_error (the test
// fails with its message). Destruction reports nothing.
#ifndef TROVELIN_TESTS_SUPPORT_SCOPED_TEMP_DIR_H_
#define TROVELIN_TESTS_SUPPORT_SCOPED_TEMP_DIR_H_

#include <filesystem>
#include <set>
#include <string>
#include <string_view>

namespace trovelin {

class ScopedTempDir {
 public:
  // Makes the directory. With `enter`, it is the current directory until
  // destruction.
  explicit ScopedTempDir(bool enter = false);
  ~ScopedTempDir();
  ScopedTempDir(const ScopedTempDir&) = delete;
  ScopedTempDir& operator=(const ScopedTempDir&) = delete;

  // The absolute path of the directory.
  const std::filesystem::path& path() const { return path_; }
  // The absolute path of `name` inside the directory (`name` may hold "/").
  std::filesystem::path PathOf(std::string_view name) const;

  // Writes `bytes` as the whole content of `name`, making the file or
  // replacing its content; the directories on the way must exist.
  void Put(std::string_view name, std::string_view bytes) const;
  // The whole content of `name`, byte for byte, links followed. Throws when
  // the file cannot be read.
  std::string Bytes(std::string_view name) const;
  // Whether `name` exists as any kind of entry (a dangling link counts).
  bool Has(std::string_view name) const;
  // The names of the directory's own entries, without "." and "..".
  std::set<std::string> Names() const;

 private:
  std::filesystem::path path_;
  std::filesystem::path previous_current_;
  bool entered_ = false;
};

}  // namespace trovelin

#endif  // TROVELIN_TESTS_SUPPORT_SCOPED_TEMP_DIR_H_
