#include "linefile/file_name.h"

#include <array>
#include <cstddef>

#include "errors/run_error.h"

namespace trovelin {
namespace {

constexpr std::array<std::string_view, 9> kReservedDevices = {
    "KYBD", "SCRN", "CONS", "COM1", "COM2", "LPT1", "LPT2", "LPT3", "PIPE"};

constexpr std::string_view kRefusedCharacters = "\"+,:;<=>[]|";

char UpperCase(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

bool IsReservedDevice(std::string_view name) {
  if (name.size() < 5 || name[4] != ':') return false;
  for (std::string_view device : kReservedDevices) {
    bool same = true;
    for (std::size_t i = 0; i < 4; ++i) same = same && UpperCase(name[i]) == device[i];
    if (same) return true;
  }
  return false;
}

bool IsRefusedByte(unsigned char c) {
  return c < 0x20 || c >= 0x7F ||
         kRefusedCharacters.find(static_cast<char>(c)) != std::string_view::npos;
}

// Appends one checked component; `is_last` is true for the file name itself.
void AppendComponent(std::string& path, std::string_view component, bool is_last) {
  if (component.size() >= 2 && component[0] == '.' && component[1] == '.') {
    // Only ".." itself may start with two dots; ".." alone is handled by the
    // caller.
    RaiseRunError(error::kBadFileName);
  }
  std::size_t name_part = 0;
  bool has_dot = false;
  for (char c : component) {
    const auto byte = static_cast<unsigned char>(c);
    if (IsRefusedByte(byte)) RaiseRunError(error::kBadFileName);
    if (is_last && (c == '*' || c == '?')) RaiseRunError(error::kBadFileName);
    if (c == '.') {
      if (has_dot) RaiseRunError(error::kBadFileName);
      has_dot = true;
    } else if (!has_dot) {
      if (name_part == 8) {
        // A ninth character of the name part begins the extension.
        path.push_back('.');
        has_dot = true;
      } else {
        ++name_part;
      }
    }
    path.push_back(c);
  }
}

// Removes the last component of `path`, which ends in a separator, keeping
// the separator before it. With only the root left: raises 64 when
// `checked`, else leaves the root.
void RemoveLastComponent(std::string& path, std::size_t root_length, bool checked) {
  if (path.size() <= root_length) {
    if (checked) RaiseRunError(error::kBadFileName);
    return;
  }
  std::size_t end = path.size() - 1;  // the separator after the component
  while (end > root_length && !IsSeparator(path[end - 1])) --end;
  path.resize(end);
}

// Appends the components of `rest` to `path`, which ends in a separator
// after its first `root_length` characters: "." adds nothing, ".." takes
// the last component away. `checked`: each component by the DOS rules
// (AppendComponent; ".." at the root raises 64), and each separator as
// spelt; else as typed, with "\" between them and empty ones dropped.
void AppendComponents(std::string& path, std::size_t root_length, std::string_view rest,
                      bool checked) {
  while (!rest.empty()) {
    std::size_t cut = 0;
    while (cut < rest.size() && !IsSeparator(rest[cut])) ++cut;
    const std::string_view component = rest.substr(0, cut);
    const bool has_separator = cut < rest.size();
    const char separator = has_separator ? rest[cut] : '\\';
    rest.remove_prefix(has_separator ? cut + 1 : cut);
    if (component == "." || (!checked && component.empty())) continue;
    if (component == "..") {
      RemoveLastComponent(path, root_length, checked);
      continue;
    }
    if (checked) {
      AppendComponent(path, component, /*is_last=*/!has_separator);
    } else {
      path += component;
    }
    if (has_separator || !checked) path.push_back(checked ? separator : '\\');
  }
}

// Starts `path` with the drive and the folder that `name` begins from: its
// root when the rest begins with a separator, else the drive's current
// directory. Leaves in `rest` what is left of the name.
std::string StartOfPath(Dos& dos, std::string_view name, std::string_view& rest) {
  std::string path;
  rest = name;
  char drive;
  if (name.size() >= 2 && name[1] == ':') {
    drive = UpperCase(name[0]);
    rest = name.substr(2);
  } else {
    drive = static_cast<char>('A' + dos.CurrentDrive());
  }
  path.push_back(drive);
  path.push_back(':');
  if (!rest.empty() && IsSeparator(rest[0])) {
    path.push_back(rest[0]);
    rest.remove_prefix(1);
  } else {
    const auto drive_number = static_cast<std::uint8_t>(drive - 'A' + 1);
    std::optional<std::string> directory = dos.CurrentDirectory(drive_number);
    if (!directory) RaiseRunError(error::kDeviceUnavailable);
    path.push_back('\\');
    if (!directory->empty()) {
      path += *directory;
      if (!IsSeparator(path.back())) path.push_back('\\');
    }
  }
  return path;
}

}  // namespace

ResolvedName ResolveFileName(Dos& dos, std::string_view name) {
  if (name.empty()) RaiseRunError(error::kBadFileNameOrNumber);
  if (IsReservedDevice(name)) return {std::string(), true};

  std::string_view rest;
  std::string path = StartOfPath(dos, name, rest);
  const std::size_t root_length = 3;  // "X:" and the root's separator
  AppendComponents(path, root_length, rest, /*checked=*/true);

  if (path.size() > dos.MaxPathLength()) RaiseRunError(error::kBadFileName);
  return {std::move(path), false};
}

bool SameResolvedPath(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const bool both_separators = IsSeparator(a[i]) && IsSeparator(b[i]);
    if (!both_separators && UpperCase(a[i]) != UpperCase(b[i])) return false;
  }
  return true;
}

std::string PathInFolder(Dos& dos, std::string_view folder, std::string_view name) {
  if (!name.empty() && name.front() == '/') return std::string(name);
  if (name.size() >= 2 && name[1] == ':') return std::string(name);
  const char drive = static_cast<char>('A' + dos.CurrentDrive());
  if (!name.empty() && IsSeparator(name.front()))
    return std::string(1, drive) + ":" + std::string(name);
  std::string path = folder.empty() ? std::string(1, drive) + ":\\" +
                                          dos.CurrentDirectory(dos.CurrentDrive() + 1).value_or("")
                                    : PathInFolder(dos, {}, folder);
  std::size_t root = path.find_first_of("\\/");
  root = root == std::string::npos ? path.size() : root + 1;
  while (path.size() > root && IsSeparator(path.back())) path.pop_back();
  if (path.size() > root) path.push_back('\\');
  AppendComponents(path, root, name, /*checked=*/false);
  while (path.size() > root && IsSeparator(path.back())) path.pop_back();
  return path;
}

std::string CurrentFolderShown(Dos& dos) {
  std::uint8_t drive = 0;
  std::optional<std::string> directory;
  {
    const KeptFailureReason kept(dos);
    drive = dos.CurrentDrive();
    directory = dos.CurrentDirectory(static_cast<std::uint8_t>(drive + 1));
  }
  if (!directory) return {};
  if (directory->find('\\') != std::string::npos) {
    return std::string(1, static_cast<char>('A' + drive)) + ":\\" + *directory;
  }
  return "/" + *directory;
}

}  // namespace trovelin
