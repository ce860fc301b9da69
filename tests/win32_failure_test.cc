// The Win32 host's one mapping of Win32 error codes onto DOS answers, row
// by row. The table needs no Windows header, so this runs on every host.
#include "platform/win32/failures.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace trovelin {
namespace {

constexpr Win32Answer Refused(std::uint16_t code, std::uint16_t extended) {
  return {false, 0, code, extended};
}
// A device failure: the handler gets `device_code`; if it returns, the
// call fails with 31 and extended error 83.
constexpr Win32Answer DeviceFailure(std::uint8_t device_code) {
  return {true, device_code, 31, 83};
}

TEST(Win32FailureTest, EachErrorAndKindOfCallGetsItsDosAnswer) {
  struct Case {
    const char* what;
    std::uint32_t error;
    Win32Call call;
    Win32Answer answer;
  };
  const std::vector<Case> cases = {
      // The codes that DOS shares pass through.
      {"file not found", 2, Win32Call::kOpenForReading, Refused(2, 2)},
      {"path not found", 3, Win32Call::kCreate, Refused(3, 3)},
      {"too many open files", 4, Win32Call::kOpenForWriting, Refused(4, 4)},
      {"access denied", 5, Win32Call::kOpenForWriting, Refused(5, 5)},
      {"access denied, move", 5, Win32Call::kCommit, Refused(5, 5)},
      {"invalid handle", 6, Win32Call::kRead, Refused(6, 6)},
      {"file exists", 80, Win32Call::kCreate, Refused(80, 80)},
      {"already exists", 183, Win32Call::kCreate, Refused(80, 80)},
      // Sharing: code 5 with the extended error, so that the run says 70.
      {"sharing violation, open", 32, Win32Call::kOpenForReading, Refused(5, 32)},
      {"sharing violation, move", 32, Win32Call::kCommit, Refused(5, 32)},
      {"sharing violation, lock", 32, Win32Call::kOther, Refused(5, 32)},
      {"lock violation, read", 33, Win32Call::kRead, Refused(5, 33)},
      {"lock violation, write", 33, Win32Call::kWrite, Refused(5, 33)},
      // A full disk.
      {"disk full, create", 112, Win32Call::kCreate, Refused(5, 82)},
      {"handle disk full, create", 39, Win32Call::kCreate, Refused(5, 82)},
      {"disk full, flush", 112, Win32Call::kCommit, Refused(39, 39)},
      {"handle disk full, close", 39, Win32Call::kClose, Refused(39, 39)},
      // Device failures, numbered as the critical-error codes.
      {"write-protected", 19, Win32Call::kCreate, DeviceFailure(0x00)},
      {"not ready", 21, Win32Call::kOpenForReading, DeviceFailure(0x02)},
      {"CRC error", 23, Win32Call::kRead, DeviceFailure(0x04)},
      {"sector not found", 27, Win32Call::kRead, DeviceFailure(0x08)},
      {"write fault", 29, Win32Call::kWrite, DeviceFailure(0x0A)},
      {"read fault", 30, Win32Call::kRead, DeviceFailure(0x0B)},
      {"general failure", 31, Win32Call::kOther, DeviceFailure(0x0C)},
      {"I/O error, read", 1117, Win32Call::kRead, DeviceFailure(0x0B)},
      {"I/O error, write", 1117, Win32Call::kWrite, DeviceFailure(0x0A)},
      {"I/O error, flush", 1117, Win32Call::kCommit, DeviceFailure(0x0A)},
      {"I/O error, open", 1117, Win32Call::kOpenForReading, DeviceFailure(0x0C)},
      // Names.
      {"invalid name", 123, Win32Call::kOpenForReading, Refused(3, 3)},
      {"name too long", 206, Win32Call::kCreate, Refused(3, 3)},
      {"not a directory", 267, Win32Call::kOpenForWriting, Refused(3, 3)},
      // The file pointer.
      {"negative seek", 131, Win32Call::kSeek, Refused(1, 1)},
      {"seek on a device", 132, Win32Call::kSeek, Refused(1, 1)},
      // Out of memory, and anything else.
      {"not enough memory", 8, Win32Call::kRead, Refused(8, 8)},
      {"invalid name outside an open", 123, Win32Call::kCommit, Refused(31, 31)},
      {"unknown", 1234, Win32Call::kWrite, Refused(31, 31)},
      {"network name deleted", 64, Win32Call::kRead, Refused(31, 31)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Win32Answer answer = Win32FailureOf(c.error, c.call);
    EXPECT_EQ(c.answer.is_device_failure, answer.is_device_failure);
    EXPECT_EQ(c.answer.device_code, answer.device_code);
    EXPECT_EQ(c.answer.code, answer.code);
    EXPECT_EQ(c.answer.extended, answer.extended);
  }
}

TEST(Win32FailureTest, OnlyAFullDiskMakesAWriteShort) {
  EXPECT_TRUE(IsDiskFull(112));
  EXPECT_TRUE(IsDiskFull(39));
  EXPECT_FALSE(IsDiskFull(5));
  EXPECT_FALSE(IsDiskFull(82));
}

}  // namespace
}  // namespace trovelin
