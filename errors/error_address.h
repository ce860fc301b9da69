// ErrorAddress: the code address that a failure report names.
//
// The segment is one fixed value for the whole program. The offset names the
// call of the import run during which the failure happened: before each of
// its calls the import run enters that call's fixed offset with
// EnterCallSite, and RaiseRunError reads it back, so a failure deep inside
// an operation (a flush inside a line write, a device failure inside a DOS
// call) names the import run's call that led to it. The value stays in force
// after a failure, so a failure while EndRun closes the files names the same
// address as the first report.
#ifndef TROVELIN_ERRORS_ERROR_ADDRESS_H_
#define TROVELIN_ERRORS_ERROR_ADDRESS_H_

#include <cstdint>

namespace trovelin {

struct ErrorAddress {
  std::uint16_t segment = 0;
  std::uint16_t offset = 0;

  friend bool operator==(const ErrorAddress&, const ErrorAddress&) = default;
};

// The segment of every report: the paragraph at which the import run's code
// stands. It does not change from build to build.
inline constexpr std::uint16_t kCodeSegment = 0x1C4F;

// Makes `offset` the call site that the next failure names.
void EnterCallSite(std::uint16_t offset);

// The address of the call site entered last (offset 0 before any).
ErrorAddress CurrentErrorAddress();

// One step of a run, and the call site that a failure during it names:
// entered when the step begins (a step may enter finer sites of its own
// inside it). A step that ends normally gives back the site in force
// before it; one left by a failure keeps the site entered last, which the
// report and a failure while EndRun closes the files name.
class CallSiteStep {
 public:
  explicit CallSiteStep(std::uint16_t offset);
  ~CallSiteStep();
  CallSiteStep(const CallSiteStep&) = delete;
  CallSiteStep& operator=(const CallSiteStep&) = delete;

 private:
  std::uint16_t previous_;
  int failures_;  // the exceptions under way when the step began
};

}  // namespace trovelin

#endif  // TROVELIN_ERRORS_ERROR_ADDRESS_H_
