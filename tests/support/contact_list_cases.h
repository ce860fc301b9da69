// The table of contact lists and what a whole run makes of each: the
// entries appended to the book, or the error number that stops the run at
// the split, and the lines on standard error. One table for the runs on the
// simulated DOS (tests/contact_conversion_test.cc) and the runs of the built
// program on the host (tests/host_run_test.cc).
//
// A contact whose e-mail part is empty is passed over and the ones after it
// are still imported; the first empty line ends the split; a line without a
// comma before it stops everything.
#ifndef TROVELIN_TESTS_SUPPORT_CONTACT_LIST_CASES_H_
#define TROVELIN_TESTS_SUPPORT_CONTACT_LIST_CASES_H_

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "errors/error_number.h"

namespace trovelin {

struct ContactListCase {
  std::string what;
  std::string list;
  // The name and e-mail part of each entry appended, in order.
  std::vector<std::pair<std::string, std::string>> entries;
  // Not 0: the run stops at the split with this error and appends nothing.
  ErrorNumber error = 0;
  // The whole of standard error, where the case checks it.
  std::optional<std::string> standard_error;
};

const std::vector<ContactListCase>& ContactListCases();

// The entry blocks of `entries`, as a run appends them.
std::string EntriesOf(const std::vector<std::pair<std::string, std::string>>& entries);

}  // namespace trovelin

#endif  // TROVELIN_TESTS_SUPPORT_CONTACT_LIST_CASES_H_
