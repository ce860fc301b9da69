// One contract for every implementation of the Dos interface: the simulated
// DOS of the tests and the host of the build (the POSIX host, or the Win32
// host in a Windows build), each given the same calls on the same files of
// a current folder and expected to give the same answers, so that they
// cannot drift apart.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

#include "platform/dos.h"
#include "platform/native_dos.h"
#include "tests/support/scoped_temp_dir.h"
#include "tests/support/simulated_dos.h"

namespace trovelin {
namespace {

using namespace std::string_literals;

// The resolved path of `name` in the current directory of `dos`, as the
// line files build it: "X:\" + the directory + "\" + the name.
std::string ResolvedIn(Dos& dos, std::string_view name) {
  const std::uint8_t drive = dos.CurrentDrive();
  const std::optional<std::string> directory = dos.CurrentDirectory(drive + 1);
  std::string path = std::string(1, static_cast<char>('A' + drive)) + ":\\";
  if (directory && !directory->empty()) path += *directory + "\\";
  return path + std::string(name);
}

// The simulated DOS, its current directory C:\WORK.
class SimulatedMachine {
 public:
  SimulatedMachine() {
    dos_.MakeDirectory("C:\\WORK");
    dos_.SetCurrentDirectory("C:\\WORK");
  }
  Dos& dos() { return dos_; }
  void Put(std::string_view name, std::string_view bytes) {
    dos_.PutFile("C:\\WORK\\" + std::string(name), bytes);
  }
  std::optional<std::string> Bytes(std::string_view name) const {
    return dos_.FileBytes("C:\\WORK\\" + std::string(name));
  }

 private:
  SimulatedDos dos_;
};

// The host of the build, in a temporary directory made current.
class HostMachine {
 public:
  Dos& dos() { return dos_; }
  void Put(std::string_view name, std::string_view bytes) { dir_.Put(name, bytes); }
  std::optional<std::string> Bytes(std::string_view name) const {
    if (!dir_.Has(name)) return std::nullopt;
    return dir_.Bytes(name);
  }

 private:
  ScopedTempDir dir_{/*enter=*/true};
  NativeDos dos_;
};

template <typename Machine>
class DosContractTest : public ::testing::Test {
 protected:
  std::string PathOf(std::string_view name) { return ResolvedIn(machine_.dos(), name); }
  Dos& dos() { return machine_.dos(); }

  std::uint16_t OpenOrFail(std::string_view name, DosAccess access) {
    const DosResult opened = dos().Open(PathOf(name), access);
    EXPECT_FALSE(opened.failed) << name << ": " << opened.value;
    return opened.value;
  }
  std::string ReadAll(DosHandle handle) {
    std::string bytes;
    std::uint8_t buffer[7];  // small, so that a file takes several reads
    for (;;) {
      const DosResult read = dos().Read(handle, buffer);
      EXPECT_FALSE(read.failed);
      if (read.failed || read.value == 0) return bytes;
      bytes.append(reinterpret_cast<const char*>(buffer), read.value);
    }
  }
  DosResult Write(DosHandle handle, std::string_view bytes) {
    return dos().Write(
        handle, std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                              bytes.size()));
  }
  void ExpectRefused(const DosResult& result, std::uint16_t code, std::uint16_t extended) {
    EXPECT_TRUE(result.failed);
    EXPECT_EQ(code, result.value);
    EXPECT_EQ(extended, dos().ExtendedError());
  }

  Machine machine_;
};

using Machines = ::testing::Types<SimulatedMachine, HostMachine>;

class MachineNames {
 public:
  template <typename T>
  static std::string GetName(int) {
    return std::is_same_v<T, SimulatedMachine> ? "SimulatedDos" : "HostOfTheBuild";
  }
};

TYPED_TEST_SUITE(DosContractTest, Machines, MachineNames);

TYPED_TEST(DosContractTest, AMissingFileIsTwoAndAMissingFolderThree) {
  for (const DosAccess access : {DosAccess::kRead, DosAccess::kWrite, DosAccess::kReadWrite}) {
    SCOPED_TRACE(static_cast<int>(access));
    this->ExpectRefused(this->dos().Open(this->PathOf("addrbook.nv"), access), 2, 2);
    this->ExpectRefused(this->dos().Open(this->PathOf("nodir\\addrbook.nv"), access), 3, 3);
  }
  this->ExpectRefused(this->dos().CreateNew(this->PathOf("nodir\\tmpaddr.txt")), 3, 3);
  EXPECT_FALSE(this->machine_.Bytes("addrbook.nv").has_value());
}

TYPED_TEST(DosContractTest, CreateNewRefusesATakenNameAndLeavesItsFile) {
  this->machine_.Put("addrbook.nv", "old\r\n");
  this->ExpectRefused(this->dos().CreateNew(this->PathOf("addrbook.nv")), 80, 80);
  EXPECT_EQ("old\r\n", this->machine_.Bytes("addrbook.nv"));
}

TYPED_TEST(DosContractTest, WhatIsWrittenIsReadBackByteForByte) {
  const std::string bytes = "line one\r\nline\x00two\x1a\r\n\xff"s;
  const DosResult created = this->dos().CreateNew(this->PathOf("tmpaddr.txt"));
  ASSERT_FALSE(created.failed);
  const DosResult written = this->Write(created.value, bytes);
  EXPECT_FALSE(written.failed);
  EXPECT_EQ(bytes.size(), written.value);
  EXPECT_FALSE(this->dos().Commit(created.value).failed);
  const DosSeekResult start = this->dos().MoveFilePointer(created.value, SeekOrigin::kStart, 0);
  EXPECT_FALSE(start.failed);
  EXPECT_EQ(0u, start.position);
  EXPECT_EQ(bytes, this->ReadAll(created.value));
  EXPECT_FALSE(this->dos().Close(created.value).failed);
  EXPECT_EQ(bytes, this->machine_.Bytes("tmpaddr.txt"));
}

TYPED_TEST(DosContractTest, OpeningNeverCutsAndCreateDoes) {
  this->machine_.Put("tmpaddr.txt", "0123456789");
  const std::uint16_t output = this->OpenOrFail("tmpaddr.txt", DosAccess::kWrite);
  EXPECT_FALSE(this->dos().Close(output).failed);
  EXPECT_EQ("0123456789", this->machine_.Bytes("tmpaddr.txt"));
  const DosResult created = this->dos().Create(this->PathOf("tmpaddr.txt"));
  ASSERT_FALSE(created.failed);
  EXPECT_FALSE(this->dos().Close(created.value).failed);
  EXPECT_EQ("", this->machine_.Bytes("tmpaddr.txt"));
}

TYPED_TEST(DosContractTest, TheFilePointerMovesFromEachOriginAndAWriteOfNothingCutsThere) {
  this->machine_.Put("tmpaddr.txt", "0123456789");
  const std::uint16_t handle = this->OpenOrFail("tmpaddr.txt", DosAccess::kReadWrite);
  EXPECT_EQ(10u, this->dos().MoveFilePointer(handle, SeekOrigin::kEnd, 0).position);
  EXPECT_EQ(8u, this->dos().MoveFilePointer(handle, SeekOrigin::kEnd, -2).position);
  EXPECT_EQ(3u, this->dos().MoveFilePointer(handle, SeekOrigin::kStart, 3).position);
  EXPECT_EQ(5u, this->dos().MoveFilePointer(handle, SeekOrigin::kCurrent, 2).position);
  EXPECT_EQ("56789", this->ReadAll(handle));
  EXPECT_EQ(4u, this->dos().MoveFilePointer(handle, SeekOrigin::kStart, 4).position);
  const DosResult cut = this->Write(handle, "");
  EXPECT_FALSE(cut.failed);
  EXPECT_EQ(0, cut.value);
  EXPECT_EQ(4u, this->dos().MoveFilePointer(handle, SeekOrigin::kEnd, 0).position);
  EXPECT_FALSE(this->dos().Close(handle).failed);
  EXPECT_EQ("0123", this->machine_.Bytes("tmpaddr.txt"));
}

TYPED_TEST(DosContractTest, ReplaceMovesTheNewFileOverTheOldOrIntoAFreeName) {
  this->machine_.Put("addrbook.nv", "old\r\n");
  this->machine_.Put("addrbook.nv.new", "new\r\n");
  EXPECT_FALSE(
      this->dos().Replace(this->PathOf("addrbook.nv.new"), this->PathOf("addrbook.nv")).failed);
  EXPECT_EQ("new\r\n", this->machine_.Bytes("addrbook.nv"));
  EXPECT_FALSE(this->machine_.Bytes("addrbook.nv.new").has_value());
  EXPECT_FALSE(this->dos().CommitDirectory(this->PathOf("addrbook.nv")).failed);

  EXPECT_FALSE(this->dos().Replace(this->PathOf("addrbook.nv"), this->PathOf("other.nv")).failed);
  EXPECT_EQ("new\r\n", this->machine_.Bytes("other.nv"));
  EXPECT_FALSE(this->machine_.Bytes("addrbook.nv").has_value());
}

TYPED_TEST(DosContractTest, DeleteRemovesTheFileAndAMissingNameIsTwo) {
  this->machine_.Put("addrbook.nv.new", "x");
  EXPECT_FALSE(this->dos().Delete(this->PathOf("addrbook.nv.new")).failed);
  EXPECT_FALSE(this->machine_.Bytes("addrbook.nv.new").has_value());
  this->ExpectRefused(this->dos().Delete(this->PathOf("addrbook.nv.new")), 2, 2);
}

TYPED_TEST(DosContractTest, AClosedHandleIsAnInvalidHandle) {
  this->machine_.Put("addrbook.nv", "x");
  const std::uint16_t handle = this->OpenOrFail("addrbook.nv", DosAccess::kRead);
  EXPECT_FALSE(this->dos().Close(handle).failed);
  this->ExpectRefused(this->dos().Close(handle), 6, 6);
  std::uint8_t buffer[4];
  this->ExpectRefused(this->dos().Read(handle, buffer), 6, 6);
}

TYPED_TEST(DosContractTest, TwoOpenFilesHaveTwoHandlesAndTheirOwnPointers) {
  this->machine_.Put("addrbook.nv", "book");
  this->machine_.Put("address.csv", "list");
  const std::uint16_t book = this->OpenOrFail("addrbook.nv", DosAccess::kRead);
  const std::uint16_t list = this->OpenOrFail("address.csv", DosAccess::kRead);
  EXPECT_NE(book, list);
  EXPECT_GT(book, kStandardError);
  EXPECT_GT(list, kStandardError);
  EXPECT_EQ("list", this->ReadAll(list));
  EXPECT_EQ("book", this->ReadAll(book));
  this->dos().Close(book);
  this->dos().Close(list);
}

TYPED_TEST(DosContractTest, OnlyTheCurrentDriveHasADirectoryAndTheVersionIsDos3) {
  const std::uint8_t drive = this->dos().CurrentDrive();
  EXPECT_TRUE(this->dos().CurrentDirectory(drive + 1).has_value());
  EXPECT_FALSE(this->dos().CurrentDirectory(drive == 24 ? 26 : 25).has_value());
  EXPECT_TRUE(this->dos().Version().HasExtendedError());
  EXPECT_GE(this->dos().MaxPathLength(), 128u);
}

}  // namespace
}  // namespace trovelin
