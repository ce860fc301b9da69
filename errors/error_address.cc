#include "errors/error_address.h"

namespace trovelin {
namespace {

// One thread runs the whole program; the current call site is process state
// in the way a return address on the stack would be.
std::uint16_t current_call_site = 0;

}  // namespace

void EnterCallSite(std::uint16_t offset) { current_call_site = offset; }

ErrorAddress CurrentErrorAddress() { return {kCodeSegment, current_call_site}; }

}  // namespace trovelin
