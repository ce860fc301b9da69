/*
 * Makes a randomly named directory, works on files below it and takes it away again. The
 * constructor fixes path_ in canonical form, and the file methods build their paths from it
 * through PathOf, so they still reach the directory after a change of the current one. The
 * destructor goes back first and removes afterwards, with error codes in place of file system
 * exceptions.
 */
#include "tests/support/scoped_temp_dir.h"

#include <cstdint>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <system_error>

namespace trovelin {
namespace {

constexpr int kNameAttempts = 100;

std::string RandomSuffix() {
  // Tests run in parallel processes: a random name keeps them apart without
  // a host call that would need a POSIX header.
  static std::mt19937_64 generator{std::random_device{}()};
  constexpr std::string_view kDigits = "0123456789abcdef";
  std::string suffix;
  std::uint64_t value = generator();
  for (int i = 0; i < 12; ++i) {
    // Each digit takes the lowest four bits, so twelve digits use 48 of the 64 random bits.
    suffix.push_back(kDigits[value & 0xF]);
    value >>= 4;
  }
  return suffix;
}

}  // namespace

ScopedTempDir::ScopedTempDir(bool enter) {
  const std::filesystem::path base = std::filesystem::temp_directory_path();
  for (int attempt = 0; attempt < kNameAttempts && path_.empty(); ++attempt) {
    std::filesystem::path candidate = base / ("trovelin-test-" + RandomSuffix());
    std::error_code error;
    // create_directory gives false when the name is taken as well as on an error; either way path_
    // stays empty and the loop tries another name.
    if (std::filesystem::create_directory(candidate, error)) path_ = std::move(candidate);
  }
  if (path_.empty()) {
    throw std::runtime_error("cannot make a temporary directory in " + base.string());
  }
  // The system's temporary directory may itself be reached through a link;
  // the canonical path is the one the host reports as current directory.
  path_ = std::filesystem::canonical(path_);
  if (enter) {
    previous_current_ = std::filesystem::current_path();
    std::filesystem::current_path(path_);
    entered_ = true;
  }
}

ScopedTempDir::~ScopedTempDir() {
  std::error_code error;
  if (entered_) std::filesystem::current_path(previous_current_, error);
  std::filesystem::remove_all(path_, error);
}

std::filesystem::path ScopedTempDir::PathOf(std::string_view name) const { return path_ / name; }

void ScopedTempDir::Put(std::string_view name, std::string_view bytes) const {
  std::ofstream out(PathOf(name), std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Closed before the test, so that a failure to write out the buffer counts too.
  out.close();
  if (!out) throw std::runtime_error("cannot write " + PathOf(name).string());
}

std::string ScopedTempDir::Bytes(std::string_view name) const {
  std::ifstream in(PathOf(name), std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + PathOf(name).string());
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool ScopedTempDir::Has(std::string_view name) const {
  std::error_code error;
  // symlink_status looks at the link itself and does not follow it.
  return std::filesystem::exists(std::filesystem::symlink_status(PathOf(name), error));
}

std::set<std::string> ScopedTempDir::Names() const {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(path_)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

}  // namespace trovelin
