/*
 * Builds the rules for opening the book and, once it is open, checks its content, raising a run
 * error when bytes follow an end-of-file mark.
 */
#include "import/book_opens.h"

#include "errors/error_number.h"
#include "errors/run_error.h"

namespace trovelin {
namespace {

std::string Bytes(std::uint64_t count) {
  return std::to_string(count) + (count == 1 ? " byte" : " bytes");
}

}  // namespace

OpenRules BookRules(bool first_open, std::optional<FileFacts>& known, std::string& real_path,
                    bool keep_backup) {
  OpenRules rules;
  rules.disk_files_only = true;
  rules.keep_backup = keep_backup;
  rules.trusted_links_only = true;
  rules.lock_real_folder = first_open;
  // The rules keep the addresses of the caller's known and real_path, so both must outlive every
  // use of the returned rules.
  rules.known_file = &known;
  rules.unchanged_since_known = true;
  rules.real_path = &real_path;
  return rules;
}

bool LookThroughBook(ChannelTable& channels, FileNumber number) {
  const InputLook look = channels.LookThroughInput(number);
  // A mark with no bytes after it passes, since nothing would be lost; only then is the line-end
  // answer given.
  if (look.data_after_mark) {
    RaiseRunError(error::kPathFileAccessError,
                  "addrbook.nv: an end-of-file mark (0x1A) at offset " +
                      std::to_string(*look.end_mark) + " hides the " +
                      Bytes(look.bytes_after_mark) +
                      " after it, which the write-back would lose; the book is left as it is. "
                      "Remove the mark: tr -d '\\032' < addrbook.nv > addrbook.new && "
                      "cat addrbook.new > addrbook.nv && rm addrbook.new");
  }
  return look.line_feed_ends;
}

}  // namespace trovelin
