// The process entry: the command line first, then the host platform, handed
// to the run frame.
#include <unistd.h>

#include <cerrno>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host_dos.h"
#include "runtime/command_line.h"
#include "runtime/start_run.h"

namespace {

// Writes all of `text` to `fd`; a failure drops the rest.
void WriteAll(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t put = ::write(fd, text.data(), text.size());
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return;
    text.remove_prefix(static_cast<std::size_t>(put));
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string_view> arguments;
  for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);
  const trovelin::CommandLineOutcome outcome = trovelin::ReadCommandLine(arguments);
  switch (outcome.action) {
    case trovelin::CommandLineOutcome::Action::kShowText: return trovelin::ShowText(outcome.text);
    case trovelin::CommandLineOutcome::Action::kUsageError:
      WriteAll(STDERR_FILENO, outcome.text);
      return outcome.status;
    case trovelin::CommandLineOutcome::Action::kRun: break;
  }
  trovelin::HostDos dos;
  trovelin::StartRun(dos);
}
