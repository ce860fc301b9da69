// JoinedCalls: what one DOS call of PosixDos leaves for the next, where two
// calls in a row are answered by one host call (platform/posix/dos.h): a
// name that a look found missing, a file just made and open, or a file made
// and closed untouched whose descriptor stays open for an open of its name
// right after. It owns that parked descriptor: Settle closes it, and so does
// the object's end, so that no descriptor outlives the host.
#ifndef TROVELIN_PLATFORM_POSIX_JOINED_CALLS_H_
#define TROVELIN_PLATFORM_POSIX_JOINED_CALLS_H_

#include <sys/stat.h>

#include <optional>
#include <string>

namespace trovelin {

// What the DOS call just made leaves for the next one, which alone may use
// it.
struct RecentCall {
  enum class Kind {
    kNothing,
    // A look by name (lstat) found nothing at `host_path`.
    kMissingName,
    // This run has just made the file at `host_path`, open on `fd`.
    kMadeFile,
    // The file just made, closed before anything touched it: `fd` stays
    // open, with the status the host knew of it, if any.
    kParkedFile,
  };
  Kind kind = Kind::kNothing;
  std::string host_path;
  int fd = -1;
  std::optional<struct stat> status;
};

class JoinedCalls {
 public:
  JoinedCalls() = default;
  ~JoinedCalls() { Settle(); }
  JoinedCalls(const JoinedCalls&) = delete;
  JoinedCalls& operator=(const JoinedCalls&) = delete;

  // Ends what the call before left: a parked descriptor is closed.
  void Settle();
  // Hands what the call before left to the one call that may take it up,
  // which then owns a parked descriptor (takes it over or closes it);
  // nothing is left here.
  RecentCall Take();
  // Leaves `recent` for the next call, settling what was left before.
  void Leave(RecentCall recent);

 private:
  RecentCall recent_;
};

}  // namespace trovelin

#endif  // TROVELIN_PLATFORM_POSIX_JOINED_CALLS_H_
