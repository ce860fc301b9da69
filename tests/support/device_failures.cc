/*
 * Pairs simulated critical errors with the outcome the tests expect for each. The rows run through
 * codes 0x00 to 0x0C, then take failures that also carry an extended error.
 */
#include "tests/support/device_failures.h"

namespace trovelin {

// The table is built on the first call and lives until the program ends, so the reference stays
// valid and initializers in other source files can call this too.
const std::vector<DeviceFailureRow>& DeviceFailures() {
  // Codes 0x02 and 0x07 have separate device rows because the attribute word decides: 0x02 gives
  // 24 with 0x0000 but 71 with 0x0080. Extended errors 32 and 33 outrank the code: 0x0A alone
  // gives 25 without a release, with 32 it gives 70 and a release. In these rows 24, 25, 27 and 68
  // go without a release, the other numbers with one.
  static const std::vector<DeviceFailureRow> rows = {
      {"write-protected", DosFailure::Critical(0x00), 70, "Permission denied", true},
      {"no such unit", DosFailure::Critical(0x01), 68, "Device unavailable", false},
      {"disk not ready", DosFailure::Critical(0x02), 71, "Disk not ready", true},
      {"character device not ready", DosFailure::Critical(0x02, false, 0x0000), 24,
       "Device timeout", false},
      {"not ready, attribute bit 7 marks a disk", DosFailure::Critical(0x02, false, 0x0080), 71,
       "Disk not ready", true},
      {"unknown command", DosFailure::Critical(0x03), 57, "Device I/O error", true},
      {"CRC error", DosFailure::Critical(0x04), 57, "Device I/O error", true},
      {"bad request length", DosFailure::Critical(0x05), 57, "Device I/O error", true},
      {"seek error", DosFailure::Critical(0x06), 57, "Device I/O error", true},
      {"unknown media on a disk", DosFailure::Critical(0x07), 72, "Disk-media error", true},
      {"unknown media on a character device", DosFailure::Critical(0x07, false, 0x0000), 57,
       "Device I/O error", true},
      {"sector not found", DosFailure::Critical(0x08), 57, "Device I/O error", true},
      {"out of paper", DosFailure::Critical(0x09, false, 0x8000), 27, "Out of paper", false},
      {"write fault", DosFailure::Critical(0x0A), 25, "Device fault", false},
      {"read fault", DosFailure::Critical(0x0B), 57, "Device I/O error", true},
      {"general failure", DosFailure::Critical(0x0C), 57, "Device I/O error", true},
      {"sharing violation", DosFailure::CriticalWithExtended(0x0C, 32), 70, "Permission denied",
       true},
      {"lock violation", DosFailure::CriticalWithExtended(0x02, 33), 70, "Permission denied", true},
      {"sharing violation beats a write fault", DosFailure::CriticalWithExtended(0x0A, 32), 70,
       "Permission denied", true},
  };
  return rows;
}

}  // namespace trovelin
