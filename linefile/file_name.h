// ResolveFileName: turns a file name as the program spells it into the
// resolved path that identifies the file and that DOS opens.
//
// Naming rules, in order:
// - An empty name raises 52.
// - A name of at least 5 characters whose fifth is ":" and whose first four
//   are, in any case, KYBD, SCRN, CONS, COM1, COM2, LPT1, LPT2, LPT3 or PIPE
//   names a reserved device; it is not resolved further.
// - "X:" in front names drive X; otherwise the current drive (function 19h).
// - A rest that does not begin with "\" or "/" is put after the drive's
//   current directory (function 47h); a drive that DOS does not know
//   raises 68.
// - Components are appended as the name spells them: "\" and "/" stay as
//   given, "." is dropped, ".." removes the component before it (at the root
//   it raises 64). Letters keep their case here; every comparison of two
//   resolved paths ignores case (SameResolvedPath), as DOS does.
// - Raises 64 for a byte below 0x20 or from 0x7F up, for any of " + , : ; <
//   = > [ ] |, for a second "." in a component, for anything after a ".."
//   that starts a component, for "*" or "?" in the last component, and for a
//   path longer than the platform takes (Dos::MaxPathLength).
// - A name part longer than eight characters goes on as an extension: a "."
//   is put in after the eighth character.
//
// The rules check only what the caller spelt; the current directory that
// DOS reports is taken as it is.
#ifndef TROVELIN_LINEFILE_FILE_NAME_H_
#define TROVELIN_LINEFILE_FILE_NAME_H_

#include <string>
#include <string_view>

#include "platform/dos.h"

namespace trovelin {

struct ResolvedName {
  std::string path;  // empty for a reserved device
  bool is_reserved_device = false;
};

ResolvedName ResolveFileName(Dos& dos, std::string_view name);

// True when two resolved paths name the same file: equal but for the case of
// letters and the choice of "\" or "/" as separator.
bool SameResolvedPath(std::string_view a, std::string_view b);

// The path of `name` as the DOS calls take it, for a name that the user
// typed on the command line: a host path that begins with "/" or names a
// drive stays as it stands; any other is taken in `folder` (empty: the
// current folder of the current drive), "." and ".." read as a shell reads
// them (".." at the root stays there), without the DOS rules of
// ResolveFileName.
std::string PathInFolder(Dos& dos, std::string_view folder, std::string_view name);

// The current folder as a person knows it, for a line on standard error
// that names it; empty when the platform cannot tell. A directory that
// holds a backslash is shown in the DOS form (drive, colon, backslash); any
// other as a path from the root of the host ("/"). Asks the platform for
// the current directory, keeping the reason of the failure being reported.
std::string CurrentFolderShown(Dos& dos);

}  // namespace trovelin

#endif  // TROVELIN_LINEFILE_FILE_NAME_H_
