#include "errors/error_address.h"

#include <exception>

namespace trovelin {
namespace {

// One thread runs the whole program; the current call site is process state
// in the way a return address on the stack would be.
std::uint16_t current_call_site = 0;

}  // namespace

void EnterCallSite(std::uint16_t offset) { current_call_site = offset; }

ErrorAddress CurrentErrorAddress() { return {kCodeSegment, current_call_site}; }

CallSiteStep::CallSiteStep(std::uint16_t offset)
    : previous_(current_call_site), failures_(std::uncaught_exceptions()) {
  current_call_site = offset;
}

CallSiteStep::~CallSiteStep() {
  if (std::uncaught_exceptions() == failures_) current_call_site = previous_;
}

}  // namespace trovelin
