// The process entry: the command line first, then the host platform of the
// build, handed to the run frame.
#ifdef _WIN32
#include "platform/win32_process.h"
#else
#include <unistd.h>

#include <cerrno>
#endif

#include <string>
#include <string_view>
#include <vector>

#include "platform/native_dos.h"
#include "runtime/command_line.h"
#include "runtime/start_run.h"

namespace {

#ifdef _WIN32
std::vector<std::string> Arguments(int, char**) { return trovelin::Win32Arguments(); }

void WriteAll(bool to_error, std::string_view text) {
  trovelin::Win32WriteStandard(to_error, text);
}

#else

std::vector<std::string> Arguments(int argc, char** argv) {
  std::vector<std::string> arguments;
  for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);
  return arguments;
}

// Writes all of `text` to standard output or standard error; a failure
// drops the rest.
void WriteAll(bool to_error, std::string_view text) {
  const int fd = to_error ? STDERR_FILENO : STDOUT_FILENO;
  while (!text.empty()) {
    const ssize_t put = ::write(fd, text.data(), text.size());
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return;
    text.remove_prefix(static_cast<std::size_t>(put));
  }
}
#endif

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> words = Arguments(argc, argv);
  const std::vector<std::string_view> arguments(words.begin(), words.end());
  const trovelin::CommandLineOutcome outcome = trovelin::ReadCommandLine(arguments);
  switch (outcome.action) {
    case trovelin::CommandLineOutcome::Action::kShowText: return trovelin::ShowText(outcome.text);
    case trovelin::CommandLineOutcome::Action::kUsageError:
      WriteAll(true, outcome.text);
      return outcome.status;
    case trovelin::CommandLineOutcome::Action::kRun: break;
  }
  trovelin::NativeDos dos;
  trovelin::StartRun(dos, {.keep_backup = outcome.keep_backup});
}
