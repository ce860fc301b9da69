/*
 * Plays DOS from memory: one string is the file, and a single open flag and position stand for its
 * only handle. Open rewinds both the position and the cycle of read sizes, Read and
 * MoveFilePointer advance from there, and each Read that is not refused is logged for the test.
 * Refusals made here also leave their code for ExtendedError.
 */
#include "tests/support/split_read_dos.h"

#include <algorithm>
#include <utility>

namespace trovelin {
namespace {

constexpr std::uint8_t kDriveC = 2;        // CurrentDrive counts from 0 for A
constexpr std::uint8_t kDriveNumberC = 3;  // CurrentDirectory counts from 1 for A

}  // namespace

SplitReadDos::SplitReadDos(std::string content, std::vector<std::uint16_t> read_sizes)
    : content_(std::move(content)), read_sizes_(std::move(read_sizes)) {}

// Keeps the code as well as returning it; a later successful call does not clear it.
DosResult SplitReadDos::Refuse(std::uint16_t code) {
  extended_error_ = code;
  return DosResult::Refused(code);
}

DosResult SplitReadDos::Open(std::string_view, DosAccess access) {
  if (access != DosAccess::kRead) return Refuse(dos_error::kAccessDenied);
  if (open_) return Refuse(dos_error::kTooManyOpenFiles);
  open_ = true;
  position_ = 0;
  // Restarting the cycle makes a second pass over the file split the same way as the first. The
  // log in reads_ is kept across opens.
  next_size_ = 0;
  return DosResult::Ok(kSplitReadHandle);
}

DosResult SplitReadDos::Create(std::string_view) { return Refuse(dos_error::kAccessDenied); }

DosResult SplitReadDos::Close(DosHandle handle) {
  if (!IsFile(handle)) return Refuse(dos_error::kInvalidHandle);
  open_ = false;
  return DosResult::Ok(0);
}

DosResult SplitReadDos::Read(DosHandle handle, std::span<std::uint8_t> buffer) {
  if (!IsFile(handle)) return Refuse(dos_error::kInvalidHandle);
  // The cap of 512 also lets the count fit the 16-bit results below.
  std::size_t count = std::min(buffer.size(), std::size_t{kLargestReadSize});
  if (!read_sizes_.empty()) {
    count = std::min(count, std::size_t{read_sizes_[next_size_]});
    // The turn is used up even when the buffer or the end of the file cuts the read shorter. With
    // sizes {3, 1}, ten bytes and a large buffer, the reads return 3, 1, 3, 1, 2, then 0.
    next_size_ = (next_size_ + 1) % read_sizes_.size();
  }
  // A move may leave the position past the end, where the unsigned subtraction would wrap to a
  // huge count.
  const std::size_t left = position_ < content_.size() ? content_.size() - position_ : 0;
  count = std::min(count, left);
  std::copy_n(content_.begin() + static_cast<std::ptrdiff_t>(position_), count, buffer.begin());
  reads_.push_back({position_, static_cast<std::uint16_t>(count)});
  position_ += count;
  return DosResult::Ok(static_cast<std::uint16_t>(count));
}

DosResult SplitReadDos::Write(DosHandle, std::span<const std::uint8_t>) {
  return Refuse(dos_error::kAccessDenied);
}

DosSeekResult SplitReadDos::MoveFilePointer(DosHandle handle, SeekOrigin origin,
                                            std::int32_t offset) {
  if (!IsFile(handle)) {
    // Refuse returns a DosResult, so the code is recorded by hand here.
    extended_error_ = dos_error::kInvalidHandle;
    return {true, 0, dos_error::kInvalidHandle};
  }
  // Stays 0 for a move from the start.
  std::int64_t base = 0;
  if (origin == SeekOrigin::kCurrent) base = static_cast<std::int64_t>(position_);
  if (origin == SeekOrigin::kEnd) base = static_cast<std::int64_t>(content_.size());
  const std::int64_t target = base + offset;
  // The reader never moves before the start; such a move stops at the start
  // so that the position stays a valid index.
  position_ = target < 0 ? 0 : static_cast<std::size_t>(target);
  return {false, static_cast<std::uint32_t>(position_), 0};
}

DosResult SplitReadDos::GetDeviceInformation(DosHandle handle) {
  if (!IsFile(handle)) return Refuse(dos_error::kInvalidHandle);
  // Bit 7 clear means a disk file, and the low bits hold its drive.
  return DosResult::Ok(kDriveC);
}

DosResult SplitReadDos::SetDeviceInformation(DosHandle handle, std::uint16_t) {
  if (!IsFile(handle)) return Refuse(dos_error::kInvalidHandle);
  return DosResult::Ok(0);
}

DosResult SplitReadDos::CreateNew(std::string_view) { return Refuse(dos_error::kAccessDenied); }

DosResult SplitReadDos::Commit(DosHandle) { return Refuse(dos_error::kAccessDenied); }

DosResult SplitReadDos::CopyAccessRights(std::string_view, DosHandle) {
  return Refuse(dos_error::kAccessDenied);
}

DosResult SplitReadDos::Replace(std::string_view, std::string_view) {
  return Refuse(dos_error::kAccessDenied);
}

DosResult SplitReadDos::Delete(std::string_view) { return Refuse(dos_error::kAccessDenied); }

DosResult SplitReadDos::CommitDirectory(std::string_view) {
  return Refuse(dos_error::kAccessDenied);
}

std::uint8_t SplitReadDos::CurrentDrive() { return kDriveC; }

std::optional<std::string> SplitReadDos::CurrentDirectory(std::uint8_t drive) {
  if (drive != kDriveNumberC) return std::nullopt;
  // The empty string stands for the root; nullopt means no such drive.
  return std::string();
}

CriticalErrorHandler SplitReadDos::SetCriticalErrorHandler(CriticalErrorHandler handler) {
  // Hands back the previous handler so that the caller can reinstate it.
  return std::exchange(critical_error_handler_, std::move(handler));
}

// Throwing leaves the run without ending the test process; whoever started the run must catch
// ProcessEnded to get the status.
void SplitReadDos::Terminate(std::uint8_t return_code) { throw ProcessEnded{return_code}; }

}  // namespace trovelin
