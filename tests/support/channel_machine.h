// ChannelMachine: a simulated DOS of a chosen version, a string space and
// the channel table that stands on them, for the tests of the channels and
// of the line files; with the questions those tests ask of the DOS calls.
#ifndef TROVELIN_TESTS_SUPPORT_CHANNEL_MACHINE_H_
#define TROVELIN_TESTS_SUPPORT_CHANNEL_MACHINE_H_

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "linefile/channel_table.h"
#include "runtime/device_error_handler.h"
#include "tests/support/simulated_dos.h"
#include "text/string_space.h"

namespace trovelin {

inline constexpr DosVersion kDos330{3, 30};
inline constexpr DosVersion kDos210{2, 10};
// The block of a channel with the default buffer in the string space.
inline constexpr std::uint32_t kBlock = 550;

inline const char* ModeName(ChannelMode mode) {
  switch (mode) {
    case ChannelMode::kInput: return "input";
    case ChannelMode::kOutput: return "output";
    case ChannelMode::kAppend: return "append";
  }
  return "?";
}

inline std::uint8_t ModeValue(ChannelMode mode) { return static_cast<std::uint8_t>(mode); }

// The call of the create step: function 5Bh (CreateNew), which leaves alone
// a file that has appeared since the open, from DOS 3.0 on; 3Ch (Create)
// before.
inline DosCall CreateStep(DosVersion version) {
  return version.HasExtendedError() ? DosCall::kCreateNew : DosCall::kCreate;
}

// One fault on the calls that name the file of a case. In the tables of
// cases, kCreate stands for the create step of the DOS version.
struct Fault {
  DosCall call;
  int occurrence;
  DosFailure failure;
};

inline DosFailure Refused(std::uint16_t code, std::uint16_t extended = 0) {
  return DosFailure::Refusal(code, extended);
}

struct ChannelMachine {
  explicit ChannelMachine(DosVersion version = kDos330,
                          std::uint32_t capacity = kFullStringSpaceBytes)
      : space(capacity), table(dos, space, version) {
    dos.SetVersion(version.major, version.minor);
  }

  // Installs the program's own device-failure handler.
  void HandleDeviceFailures() { dos.SetCriticalErrorHandler(DeviceErrorHandler(dos, table)); }

  // Puts `bytes` into "in.txt" and opens it for input under 1.
  void OpenInput(std::string_view bytes) {
    dos.PutFile("in.txt", bytes);
    table.OpenChannel({.name = "in.txt", .number = 1, .mode = ChannelMode::kInput});
  }

  // The Read calls: what each asked for and what it got.
  std::vector<std::size_t> ReadAsked() const { return Sizes(DosCall::kRead, false); }
  std::vector<std::size_t> ReadGot() const { return Sizes(DosCall::kRead, true); }
  // The sizes that the Write calls asked for, in order.
  std::vector<std::size_t> WriteSizes() const { return Sizes(DosCall::kWrite, false); }

  std::vector<std::size_t> Sizes(DosCall call, bool transferred) const {
    std::vector<std::size_t> sizes;
    for (const DosCallRecord& record : dos.Calls()) {
      if (record.call == call) sizes.push_back(transferred ? record.transferred : record.requested);
    }
    return sizes;
  }

  // Nothing of any channel is left: no channel, no handle, no block, no note.
  void ExpectNothingOpen() {
    EXPECT_EQ(table.OpenCount(), 0u);
    EXPECT_EQ(dos.OpenHandleCount(), 0);
    EXPECT_EQ(space.used(), 0u);
    EXPECT_EQ(table.ChannelBeingOpened(), nullptr);
    EXPECT_EQ(table.ChannelBeingClosed(), nullptr);
  }

  SimulatedDos dos;
  StringSpace space;
  ChannelTable table;
};

}  // namespace trovelin

#endif  // TROVELIN_TESTS_SUPPORT_CHANNEL_MACHINE_H_
