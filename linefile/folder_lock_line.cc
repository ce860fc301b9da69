/*
 * Turns a shown name and a folder lock's state into one line of text; it neither prints the line
 * nor ends the run.
 */
#include "linefile/folder_lock_line.h"

namespace trovelin {

std::string FolderLockLine(std::string_view shown, const FolderLock& lock) {
  std::string line(shown);
  // The run's own folder is the one named; any other is the file's.
  const bool own = shown == ".";
  switch (lock.state) {
    case FolderLock::State::kHeld:
      return line +
             (own ? ": another run is working in this folder"
                  : ": another run is working in its folder") +
             "; wait for it to end, then run again";
    // With "." and the reason "denied" this gives ".: cannot lock the folder: denied".
    case FolderLock::State::kRefused:
      return line + (own ? ": cannot lock the folder: " : ": cannot lock its folder: ") +
             lock.reason;
    case FolderLock::State::kUnavailable:
      return line + (own ? ": cannot lock the folder (" : ": cannot lock its folder (") +
             lock.reason + "); going on without the lock, leaving any leftover in place";
    // Without a default case, compiler warnings can point out a state added later.
    case FolderLock::State::kLocked: break;
  }
  return line;
}

}  // namespace trovelin
