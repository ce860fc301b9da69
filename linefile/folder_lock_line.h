// The one line that a folder's lock which is not this run's gets on
// standard error, whoever asked for the lock: the run for its own folder at
// its start, the opening of a file through a link, a replaced file.
#ifndef TROVELIN_LINEFILE_FOLDER_LOCK_LINE_H_
#define TROVELIN_LINEFILE_FOLDER_LOCK_LINE_H_

#include <string>
#include <string_view>

#include "platform/dos.h"

namespace trovelin {

// The line for `lock` of the folder of the file shown as `shown` ("." for
// the run's own folder): held by another run, refused (both stop the run),
// or unavailable (the run goes on without it, and leaves any leftover in
// place). The shown name of kLocked alone.
std::string FolderLockLine(std::string_view shown, const FolderLock& lock);

}  // namespace trovelin

#endif  // TROVELIN_LINEFILE_FOLDER_LOCK_LINE_H_
