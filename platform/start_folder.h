// EnterStartFolder: makes another folder the current folder of the process
// before the run starts, as if the program had been started there.
#ifndef TROVELIN_PLATFORM_START_FOLDER_H_
#define TROVELIN_PLATFORM_START_FOLDER_H_

#include <optional>
#include <string>
#include <string_view>

namespace trovelin {

// Makes `folder` (a path in the host's form, UTF-8 on Windows) the current
// folder. Nothing on success; the host's words for why not on a failure
// ("No such file or directory", "Not a directory"), the current folder then
// unchanged.
std::optional<std::string> EnterStartFolder(std::string_view folder);

}  // namespace trovelin

#endif  // TROVELIN_PLATFORM_START_FOLDER_H_
