// The process entry: the command line first, then the host platform of the
// build, handed to the run frame.
#ifdef _WIN32
#include "platform/win32_process.h"
#include "platform/win32_text.h"
#else
#include <unistd.h>

#include <cerrno>
#endif

#include <cstdint>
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

// trovelin::ShowText through the standard handle, as the bytes stand (the C
// runtime's text mode would put a CR before each LF).
int ShowText(std::string_view text) {
  const std::uint32_t error = trovelin::Win32WriteStandard(false, text);
  if (error == 0) return 0;
  trovelin::Win32WriteStandard(
      true, "trovelin: standard output: " + trovelin::Win32ErrorText(error) + "\n");
  return trovelin::kTextNotShownStatus;
}
#else
int ShowText(std::string_view text) { return trovelin::ShowText(text); }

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
    case trovelin::CommandLineOutcome::Action::kShowText: return ShowText(outcome.text);
    case trovelin::CommandLineOutcome::Action::kUsageError:
      WriteAll(true, outcome.text);
      return outcome.status;
    case trovelin::CommandLineOutcome::Action::kRun: break;
  }
  trovelin::NativeDos dos;
  trovelin::StartRun(dos);
}
