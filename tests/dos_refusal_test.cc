// The table that turns a refused DOS call into its run-error number, and the
// two facts its callers ask of DOS for it.
#include "linefile/dos_refusal.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>

#include "tests/support/simulated_dos.h"

namespace trovelin {
namespace {

// Every refusal of every kind of call, by mode and DOS code, with the number
// the channel rules give it.
TEST(DosRefusalTableTest, EachRefusalGivesItsNumber) {
  using enum RefusedCall;
  constexpr ChannelMode in = ChannelMode::kInput;
  constexpr ChannelMode out = ChannelMode::kOutput;
  constexpr ChannelMode app = ChannelMode::kAppend;
  struct Case {
    RefusedCall call;
    ChannelMode mode;
    std::uint16_t code;
    RefusalFacts facts;
    ErrorNumber number;
  };
  const Case cases[] = {
      {kOpen, out, dos_error::kPathNotFound, {}, error::kPathNotFound},
      {kOpen, in, dos_error::kPathNotFound, {}, error::kPathNotFound},
      {kOpen, app, dos_error::kFileNotFound, {}, error::kFileNotFound},
      {kOpen, out, dos_error::kAccessDenied, {}, error::kPathFileAccessError},
      {kOpen, in, dos_error::kAccessDenied, {.shared = true}, error::kPermissionDenied},
      {kOpen, in, dos_error::kTooManyOpenFiles, {}, error::kFileNotFound},
      {kOpen, app, dos_error::kTooManyOpenFiles, {}, error::kPathFileAccessError},
      {kOpen, out, dos_error::kTooManyOpenFiles, {}, error::kTooManyFiles},
      // Once the file is made, a missing folder is just a failed open.
      {kOpenAfterCreate, out, dos_error::kPathNotFound, {}, error::kTooManyFiles},
      {kOpenAfterCreate, app, dos_error::kPathNotFound, {}, error::kPathFileAccessError},
      {kOpenAfterCreate, out, dos_error::kFileNotFound, {}, error::kFileNotFound},
      {kOpenAfterCreate, app, dos_error::kAccessDenied, {}, error::kPathFileAccessError},
      {kCreate, out, dos_error::kFileNotFound, {}, error::kFileNotFound},
      {kCreate, out, dos_error::kAccessDenied, {.no_room = true}, error::kTooManyFiles},
      {kCreate, app, dos_error::kAccessDenied, {.no_room = true}, error::kTooManyFiles},
      {kCreate, out, dos_error::kAccessDenied, {}, error::kPathFileAccessError},
      {kCreate, out, dos_error::kPathNotFound, {}, error::kTooManyFiles},
      {kCreate, app, dos_error::kPathNotFound, {}, error::kPathFileAccessError},
      {kCreateReplacement, out, dos_error::kPathNotFound, {}, error::kPathNotFound},
      {kCreateReplacement, out, dos_error::kFileNotFound, {}, error::kFileNotFound},
      {kCreateReplacement, out, dos_error::kAccessDenied, {.no_room = true}, error::kTooManyFiles},
      {kCreateReplacement, out, dos_error::kAccessDenied, {}, error::kPathFileAccessError},
      {kCreateReplacement, app, dos_error::kFileExists, {}, error::kPathFileAccessError},
      {kCreateReplacement, out, dos_error::kTooManyOpenFiles, {}, error::kTooManyFiles},
      {kAnyOther, in, dos_error::kAccessDenied, {.shared = true}, error::kPermissionDenied},
      {kAnyOther, out, dos_error::kInvalidHandle, {}, error::kPathFileAccessError},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("call " + std::to_string(static_cast<int>(c.call)) + ", mode " +
                 std::to_string(static_cast<int>(c.mode)) + ", code " + std::to_string(c.code));
    EXPECT_EQ(c.number, DosRefusalNumber(c.call, c.mode, c.code, c.facts));
  }
}

// Every kind of call ends in a row that takes any refusal, so that no
// refusal falls through the table.
TEST(DosRefusalTableTest, EveryCallEndsInARowForAnyRefusal) {
  std::set<RefusedCall> caught;
  for (const DosRefusalRow& row : DosRefusalTable()) {
    EXPECT_EQ(0, caught.count(row.call)) << row.why << ": after the last row of its call";
    if (row.modes == 0 && row.code == 0 && !row.when_no_room && !row.when_shared) {
      caught.insert(row.call);
    }
    EXPECT_NE(std::string(), row.why);
  }
  EXPECT_EQ(5U, caught.size());
}

// No room for a directory entry: access denied to a create, told by the
// extended error 82 from DOS 3.0 on, and by access denied alone before.
// Sharing refused: extended error 32 or 33, never asked before DOS 3.0.
TEST(DosRefusalTableTest, TheFactsAskDosOnlyWhereItCanTell) {
  struct Case {
    std::uint8_t major;
    std::uint16_t code;
    std::uint16_t extended;
    bool no_room;
    bool shared;
    int asked;  // how often the extended error is asked, for both facts
  };
  const Case cases[] = {
      {3, dos_error::kAccessDenied, dos_error::kCannotMakeDirectoryEntry, true, false, 2},
      {3, dos_error::kAccessDenied, dos_error::kAccessDenied, false, false, 2},
      {3, dos_error::kAccessDenied, dos_error::kSharingViolation, false, true, 2},
      {3, dos_error::kAccessDenied, dos_error::kLockViolation, false, true, 2},
      {3, dos_error::kFileNotFound, dos_error::kFileNotFound, false, false, 1},
      {2, dos_error::kAccessDenied, dos_error::kSharingViolation, true, false, 0},
      {2, dos_error::kFileNotFound, dos_error::kFileNotFound, false, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("DOS " + std::to_string(c.major) + ", code " + std::to_string(c.code) +
                 ", extended " + std::to_string(c.extended));
    SimulatedDos dos;
    dos.SetVersion(c.major, 0);
    dos.Fail(DosCall::kCreate, "", 1, DosFailure::Refusal(c.code, c.extended));
    ASSERT_TRUE(dos.Create("C:\\NEW.TXT").failed);
    const DosVersion version = dos.Version();
    EXPECT_EQ(c.no_room, NoRoomForEntry(dos, version, c.code));
    EXPECT_EQ(c.shared, SharingRefused(dos, version));
    EXPECT_EQ(c.asked, dos.CountCalls(DosCall::kExtendedError));
  }
}

}  // namespace
}  // namespace trovelin
