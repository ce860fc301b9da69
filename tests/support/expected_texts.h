// Small pieces that many tests compare against: the entry block that the
// import appends for one contact, and the number of the RunError that an
// operation raises.
#ifndef TROVELIN_TESTS_SUPPORT_EXPECTED_TEXTS_H_
#define TROVELIN_TESTS_SUPPORT_EXPECTED_TEXTS_H_

#include <string>
#include <string_view>

#include "errors/run_error.h"

namespace trovelin {

// The five lines appended for a contact with `name` and `email`: CR LF,
// "Type:Entry" CR LF, "Name:" name CR LF, "Email:" email CR LF, "Alias:" CR LF.
inline std::string Entry(std::string_view name, std::string_view email) {
  std::string entry = "\r\nType:Entry\r\nName:";
  entry += name;
  entry += "\r\nEmail:";
  entry += email;
  entry += "\r\nAlias:\r\n";
  return entry;
}

// The number of the RunError that `operation` raises, or 0 when it raises
// none.
template <typename Operation>
int ErrorOf(Operation&& operation) {
  try {
    operation();
  } catch (const RunError& failure) {
    return failure.number;
  }
  return 0;
}

}  // namespace trovelin

#endif  // TROVELIN_TESTS_SUPPORT_EXPECTED_TEXTS_H_
