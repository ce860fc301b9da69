// The contract of the Dos interface (platform/dos.h) as one GoogleTest
// suite of type-parameterized tests, held against every implementation so
// that they cannot drift apart. The tests are in tests/dos_contract_test.cc;
// a machine (tests/support/dos_machines.h says what one offers) puts one
// implementation under them:
//
//   INSTANTIATE_TYPED_TEST_SUITE_P(Win32, DosContractTest,
//                                  ::testing::Types<Win32Machine>, MachineName);
#ifndef TROVELIN_TESTS_SUPPORT_DOS_CONTRACT_H_
#define TROVELIN_TESTS_SUPPORT_DOS_CONTRACT_H_

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos.h"

namespace trovelin {

// Test names show the machine: DosContractTest/Simulated.OpenRefusals.
struct MachineName {
  template <typename Machine>
  static std::string GetName(int /*index*/) {
    return Machine::kName;
  }
};

template <typename Machine>
class DosContractTest : public ::testing::Test {
 protected:
  Dos& dos() { return machine_.dos(); }
  std::string Path(std::string_view name) const { return machine_.Path(name); }

  // The handle of `name` opened with `access`, or a failed test.
  DosHandle MustOpen(std::string_view name, DosAccess access) {
    const DosResult opened = dos().Open(Path(name), access);
    EXPECT_FALSE(opened.failed) << name << ": code " << opened.value;
    return opened.value;
  }
  DosHandle MustCreateNew(std::string_view name) {
    const DosResult created = dos().CreateNew(Path(name));
    EXPECT_FALSE(created.failed) << name << ": code " << created.value;
    return created.value;
  }
  // Writes `text` whole, or fails the test.
  void MustWrite(DosHandle handle, std::string_view text) {
    const DosResult put =
        dos().Write(handle, {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
    EXPECT_FALSE(put.failed) << "code " << put.value;
    EXPECT_EQ(text.size(), put.value);
  }
  // What one Read of up to `count` bytes gives; nothing when it fails.
  std::optional<std::string> ReadUpTo(DosHandle handle, std::size_t count) {
    std::vector<std::uint8_t> buffer(count);
    const DosResult got = dos().Read(handle, buffer);
    if (got.failed) return std::nullopt;
    return std::string(buffer.begin(), buffer.begin() + got.value);
  }
  std::uint32_t Seek(DosHandle handle, SeekOrigin origin, std::int32_t offset) {
    const DosSeekResult moved = dos().MoveFilePointer(handle, origin, offset);
    EXPECT_FALSE(moved.failed) << "code " << moved.error;
    return moved.position;
  }
  // A handle number that was open and is no longer.
  DosHandle ClosedHandle() {
    machine_.Put("closed.txt", "x");
    const DosHandle handle = MustOpen("closed.txt", DosAccess::kRead);
    EXPECT_FALSE(dos().Close(handle).failed);
    return handle;
  }
  void ExpectRefused(const DosResult& result, std::uint16_t code) {
    EXPECT_TRUE(result.failed);
    EXPECT_EQ(code, result.value);
    EXPECT_EQ(code, dos().ExtendedError());
  }

  Machine machine_;
};

TYPED_TEST_SUITE_P(DosContractTest);

}  // namespace trovelin

#endif  // TROVELIN_TESTS_SUPPORT_DOS_CONTRACT_H_
