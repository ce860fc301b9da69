// The process entry: the command line first, then the host platform of the
// build, handed to the run frame, the prepare step or the export.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "errors/diagnostic.h"
#include "exports/prepare_run.h"
#include "platform/native_dos.h"
#include "platform/standard_streams.h"
#include "platform/start_folder.h"
#include "runtime/command_line.h"
#include "runtime/export_run.h"
#include "runtime/start_run.h"

int main(int argc, char** argv) {
  const std::vector<std::string> words = trovelin::CommandLineWords(argc, argv);
  const std::vector<std::string_view> arguments(words.begin(), words.end());
  const trovelin::CommandLineOutcome outcome = trovelin::ReadCommandLine(arguments);
  switch (outcome.action) {
    case trovelin::CommandLineOutcome::Action::kShowText: return trovelin::ShowText(outcome.text);
    case trovelin::CommandLineOutcome::Action::kUsageError:
      // A usage error that cannot be said still ends with its status.
      trovelin::WriteStandardStream(trovelin::StandardStream::kError, outcome.text);
      return outcome.status;
    case trovelin::CommandLineOutcome::Action::kPrepare:
    case trovelin::CommandLineOutcome::Action::kExport:
    case trovelin::CommandLineOutcome::Action::kRun: break;
  }
  // -C: the folder is entered before anything else is looked at.
  if (const std::optional<std::string>& folder = outcome.run.directory) {
    if (const std::optional<std::string> why = trovelin::EnterStartFolder(*folder)) {
      trovelin::WriteStandardStream(
          trovelin::StandardStream::kError,
          trovelin::DiagnosticLine(*folder + ": cannot work in this folder: " + *why));
      return trovelin::kUsageErrorStatus;
    }
  }
  trovelin::NativeDos dos;
  if (outcome.action == trovelin::CommandLineOutcome::Action::kExport) {
    return trovelin::ExportRun(dos, outcome.book_export);
  }
  if (outcome.action == trovelin::CommandLineOutcome::Action::kPrepare) {
    return trovelin::RunPrepare(dos, outcome.prepare);
  }
  trovelin::StartRun(dos, outcome.run);
}
