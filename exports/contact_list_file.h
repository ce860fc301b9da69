// ContactListFile: the contact list that the prepare step writes, made as
// the run makes its new book, and never over an existing file.
//
// Calling sequence:
// 1. Open: for standard output, nothing. For a file: the folder of the
//    file is locked for this run (linefile/file_replacement.h's refusals:
//    another run's, or a lock refused: the step stops); anything of the
//    file's name (a file, a link, a device) stops the step: a list is never
//    written over. Only when the caller allows it (`replaceable`), a plain
//    file of one name whose first bytes it accepts is replaced by the
//    commit. A leftover of the temporary name beside it
//    (ReplacementName) is removed as the run removes one. The temporary
//    file is made new: no more open than `rights_model` (Dos::CreateNewLike)
//    when one is given, else only for its owner until the commit.
// 2. Write, as often as needed: the bytes are buffered.
// 2a. Rewind, before the commit, takes back what was written.
// 3. Commit: the buffer is written, the file written through to stable
//    storage, closed, and renamed into place, once more only when nothing
//    has taken the name meanwhile (when replacing: only when the name still
//    names the file that was accepted); then its folder is written through (a
//    folder that may not be opened is said on standard error).
// 4. A ContactListFile destroyed before its commit closes and removes the
//    temporary file: nothing is left.
//
// Error handling: every refusal stops the step (PrepareRefusal) with a line
// that names the file and the platform's reason; the temporary file is
// removed by the destructor.
#ifndef TROVELIN_EXPORTS_CONTACT_LIST_FILE_H_
#define TROVELIN_EXPORTS_CONTACT_LIST_FILE_H_

#include <optional>
#include <string>
#include <string_view>

#include "platform/dos.h"

namespace trovelin {

class ContactListFile {
 public:
  // `path` as the DOS calls take it, empty for standard output; `shown` as
  // lines on standard error name it; `what` is what the file holds, as the
  // refusal of an existing file says it ("a contact list").
  ContactListFile(Dos& dos, std::string path, std::string shown,
                  std::string what = "a contact list");
  ~ContactListFile();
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
  std::string temporary_;
  std::optional<FileFacts> replaced_;  // the file that the commit replaces
  DosHandle handle_ = kStandardOutput;
  bool open_ = false;
  bool made_ = false;  // the temporary file exists and is this step's
  std::string buffer_;
  bool given_ = false;  // bytes have gone to the file or standard output
};

}  // namespace trovelin

#endif  // TROVELIN_EXPORTS_CONTACT_LIST_FILE_H_
