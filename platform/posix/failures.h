// The one mapping of host failures onto DOS answers: a table keyed by the
// errno and the kind of host call, each row its DOS answer and why.
//
// An answer is a refusal (a DOS error code and the extended error that
// function 59h then gives), a device failure (the code that the
// critical-error handler is given), or, for a name that an open does not
// find, "file not found" or "path not found" as the caller finds the folder.
#ifndef TROVELIN_PLATFORM_POSIX_FAILURES_H_
#define TROVELIN_PLATFORM_POSIX_FAILURES_H_

#include <cstdint>
#include <span>

namespace trovelin {

// The kinds of host call whose failures map differently.
enum class HostCall : std::uint8_t {
  kOpenForReading,  // open of an existing file, read access
  kOpenForWriting,  // open of an existing file, write or read-write access
  kCreate,          // open that makes the file (or cuts it)
  kRead,
  kWrite,  // write, and the zero-byte cut (fstat, lseek, ftruncate)
  kSeek,
  kClose,
  kSync,        // fsync of a file, or of a folder (and the folder's open)
  kRename,      // the replacement of a file
  kCopyRights,  // stat of the model, fchmod, the extended attributes
  kDelete,
  kQuery,  // fstat and stat that ask what a file is
};

struct HostAnswer {
  enum class Kind : std::uint8_t {
    kRefusal,        // `code`, extended error `extended`
    kDeviceFailure,  // the handler gets `device_code`
    kMissingName,    // 2 when the name's folder exists, 3 when it does not
  };
  Kind kind = Kind::kRefusal;
  std::uint16_t code = 0;
  std::uint16_t extended = 0;
  std::uint8_t device_code = 0;
};

// A set of HostCall kinds, one bit each.
using HostCallSet = std::uint32_t;

constexpr HostCallSet CallSetOf(HostCall call) {
  return HostCallSet{1} << static_cast<unsigned>(call);
}

// One row of the table: the failure `error` of any call in `calls`.
struct HostFailureRow {
  int error = 0;
  HostCallSet calls = 0;
  HostAnswer answer;
  const char* why = "";
};

// The rows in the order they are looked at; the first row that matches
// gives the answer.
std::span<const HostFailureRow> HostFailureTable();

// The answer for the failure `error` (an errno value) of `call`: the first
// matching row, or, where no row matches, general failure (31, extended 31).
HostAnswer HostFailureOf(int error, HostCall call);

}  // namespace trovelin

#endif  // TROVELIN_PLATFORM_POSIX_FAILURES_H_
