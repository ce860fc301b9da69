// OpenOnDos: the DOS calls that open the file of a half-built channel.
#ifndef TROVELIN_LINEFILE_DOS_OPEN_H_
#define TROVELIN_LINEFILE_DOS_OPEN_H_

#include <string>
#include <string_view>

#include "linefile/channel_table.h"
#include "linefile/file_channel.h"

namespace trovelin {

// Opens the file of the half-built `channel` (`name` as the caller gave it,
// for the lines on standard error; `model` the resolved rights model, if
// any), leaving its handle in it: the open for the mode's access, the
// create step for a missing file (not for input), the open again, and for
// append the retry for writing alone. A refusal raises the error that the
// mode and its code call for (linefile/dos_refusal.h), after the lines of a
// link not followed and of a file of someone else's not written; a file
// that the create step made stays, empty.
void OpenOnDos(ChannelTable& table, FileChannel& channel, ChannelMode mode, const OpenRules& rules,
               std::string_view name, const std::string& model);

}  // namespace trovelin

#endif  // TROVELIN_LINEFILE_DOS_OPEN_H_
