// RunFrameTest: whole imports on the simulated DOS for the tests of the run
// frame (the report, device failures, the end of the run, start-up), and the
// questions those tests ask of the call log.
#ifndef TROVELIN_TESTS_SUPPORT_RUN_FRAME_FIXTURE_H_
#define TROVELIN_TESTS_SUPPORT_RUN_FRAME_FIXTURE_H_

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "import/call_sites.h"
#include "tests/support/sample_import.h"
#include "tests/support/simulated_dos.h"

namespace trovelin {

inline constexpr char kBookPath[] = "C:\\addrbook.nv";
inline constexpr char kWorkPath[] = "C:\\tmpaddr.txt";
inline constexpr char kContactsPath[] = "C:\\address.csv";
inline constexpr char kBookFile[] = "ADDRBOOK.NV";
inline constexpr char kWorkFile[] = "TMPADDR.TXT";
inline constexpr char kContactsFile[] = "ADDRESS.CSV";
inline constexpr char kTemporaryFile[] = ".ADDRBOOK.NV.TROVELIN-NEW";
inline constexpr std::size_t kWriteBlock = 512;
inline constexpr int kBookEntries = 16;  // 1102 bytes: three blocks, the last one partly filled

inline const std::set<std::string> kTheThreeFiles = {"C:\\ADDRBOOK.NV", "C:\\ADDRESS.CSV",
                                                     "C:\\TMPADDR.TXT"};

inline std::uint16_t Offset(CallSite site) { return static_cast<std::uint16_t>(site); }

inline std::string UpperLastName(std::string_view path) {
  const std::size_t cut = path.find_last_of("\\/:");
  if (cut != std::string_view::npos) path.remove_prefix(cut + 1);
  std::string name(path);
  for (char& c : name) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return name;
}

inline bool IsCallOn(const DosCallRecord& record, DosCall call, std::string_view file) {
  return record.call == call && (file.empty() || UpperLastName(record.path) == file);
}

inline std::optional<std::size_t> FirstCall(const SimulatedDos& dos, DosCall call,
                                            std::string_view file = {}) {
  const auto& calls = dos.Calls();
  for (std::size_t i = 0; i < calls.size(); ++i) {
    if (IsCallOn(calls[i], call, file)) return i;
  }
  return std::nullopt;
}

inline std::optional<std::size_t> LastSuccessfulCall(const SimulatedDos& dos, DosCall call,
                                                     std::string_view file = {}) {
  const auto& calls = dos.Calls();
  for (std::size_t i = calls.size(); i-- > 0;) {
    if (IsCallOn(calls[i], call, file) && !calls[i].failed) return i;
  }
  return std::nullopt;
}

inline std::set<std::string> FilesOf(const SimulatedDos& dos) {
  const std::vector<std::string> all = dos.AllFiles();
  return {all.begin(), all.end()};
}

// A whole import on the simulated DOS: the sample book and contact list in
// the root of C, standard output redirected to a file unless a test puts it
// back on the console.
class RunFrameTest : public ::testing::Test {
 protected:
  RunFrameTest() : book_(SampleBook(kBookEntries)) { Prepare(dos_); }

  void Prepare(SimulatedDos& dos, bool with_book = true) const {
    if (with_book) dos.PutFile(kBookPath, book_);
    dos.PutFile(kContactsPath, kSampleContacts);
    dos.SetStandardOutputIsConsole(false);
  }

  std::string NewBook() const { return book_ + SampleEntries(); }

  // The address book and the contact list are as they were before the run.
  void ExpectInputsUnchanged(const SimulatedDos& dos) const {
    EXPECT_EQ(dos.FileBytes(kBookPath), book_);
    EXPECT_EQ(dos.FileBytes(kContactsPath), std::string(kSampleContacts));
  }

  std::string book_;
  SimulatedDos dos_;
};

}  // namespace trovelin

#endif  // TROVELIN_TESTS_SUPPORT_RUN_FRAME_FIXTURE_H_
