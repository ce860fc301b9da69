// ContactListFile: the contact list that the prepare step writes, made as
// the run makes its new book (a ReplacedFile, linefile/replaced_file.h),
// and never over an existing file.
//
// Calling sequence:
// 1. Open: for standard output, nothing. For a file: anything of the
//    file's name (a file, a link, a device) stops the step: a list is never
//    written over. Only when the caller allows it (`replaceable`), a plain
//    file of one name whose first bytes it accepts is replaced by the
//    commit, and only while the name still names that file. Then ReplacedFile::Begin: the folder
//    locked for this run (another run's, or a lock refused: the step stops), a leftover of the
//    temporary name removed as the run removes one, the temporary file made
//    new: no more open than `rights_model` (Dos::CreateNewLike) when one is
//    given, else only for its owner; a request to end the process removes
//    it and says that the list was not made.
// 2. Write, as often as needed: the bytes are buffered.
// 2a. Rewind, before the commit, takes back what was written.
// 3. Commit: the buffer is written, then ReplacedFile::Commit: written
//    through, closed, and renamed into place never over a file that took
//    the name meanwhile (that file is kept and the step stops); then its
//    folder is written through (a folder that may not be flushed is said on
//    standard error, and the list stays in place).
// 4. A ContactListFile destroyed before its commit closes and removes the
//    temporary file: nothing is left.
//
// Error handling: every refusal stops the step (PrepareRefusal) with a line
// that names the file and the platform's reason; the temporary file is
// removed by the destructor.
#ifndef TROVELIN_EXPORTS_CONTACT_LIST_FILE_H_
#define TROVELIN_EXPORTS_CONTACT_LIST_FILE_H_

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "linefile/replaced_file.h"
#include "platform/dos.h"

namespace trovelin {

// What a request to end the process says while the list `shown` is made
// (or written to standard output).
std::string ListStoppedLine(std::string_view shown, bool to_standard_output);

class ContactListFile {
 public:
  // `path` as the DOS calls take it, empty for standard output; `shown` as
  // lines on standard error name it; `what` is what the file holds, as the
  // refusal of an existing file says it ("a contact list").
  ContactListFile(Dos& dos, std::string path, std::string shown,
                  std::string what = "a contact list");
  ContactListFile(const ContactListFile&) = delete;
  ContactListFile& operator=(const ContactListFile&) = delete;

  // Says whether an existing file, by its first bytes (all of a shorter
  // file), may be replaced.
  using Replaceable = bool (*)(std::string_view start);

  // Step 1. `rights_model`: the path of the file whose rights bound the
  // new file's, or empty. `replaceable`: null, or what an existing file
  // that the commit may replace must begin with; `how_to_replace` is what
  // the refusal of an existing file says then.
  void Open(const std::string& rights_model, Replaceable replaceable = nullptr,
            std::string_view how_to_replace = {});
  // Step 2.
  void Write(std::string_view bytes);
  // Step 3.
  void Commit();

  bool IsStandardOutput() const { return path_.empty(); }
  // True when Rewind can take back all that was written: a file's, or
  // standard output's while nothing has reached it.
  bool CanRewind() const { return !IsStandardOutput() || !given_; }
  // Takes back all that was written (CanRewind true), a file cut to
  // nothing.
  void Rewind();

 private:
  void Flush();
  [[noreturn]] void Refuse(const std::string& what);
  // True when the existing file of the name is a plain file of one name
  // whose first bytes `replaceable` accepts; its facts then kept.
  bool MayReplace(Replaceable replaceable);

  Dos& dos_;
  std::string path_;
  std::string shown_;
  std::string what_;
  std::optional<FileFacts> replaced_;   // the file that the commit replaces
  std::unique_ptr<ReplacedFile> file_;  // from Open on, for a file
  DosHandle handle_ = kStandardOutput;
  std::string buffer_;
  bool given_ = false;  // bytes have gone to the file or standard output
};

}  // namespace trovelin

#endif  // TROVELIN_EXPORTS_CONTACT_LIST_FILE_H_
