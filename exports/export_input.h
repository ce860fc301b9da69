// ExportInput: the bytes of one export, from a file or standard input,
// read through DOS in blocks, and the same text as UTF-8.
//
// Calling sequence: Open, then Start, which reads the first block, settles
// the encoding and decodes the first block; Peek gives that first block's
// text without using it up; Next gives the text block by block from the
// start, the first block included, and an empty view at the end of the
// data.
//
// The encoding: one named by the user, else the guess (GuessEncoding) from
// the first block. A plain file whose first block is UTF-8 is read once, as
// UTF-8 while its bytes are; at the first byte that is not, the file is
// looked at whole, and the guess made again from what the whole shows:
// Next then throws ExportRestart, and the text begins again from the first
// block (Peek) in the new encoding, once only, where the restart check
// (SetRestartCheck) allows it. Where it does not, and for any other input
// read as UTF-8, the bytes that are not UTF-8 are read as their
// Windows-1252 letters. A file whose first block is not UTF-8 is looked at
// whole before its text is given.
//
// Error handling: a refused open or read stops the step (PrepareRefusal)
// with the platform's reason; the handle is closed by the destructor.
#ifndef TROVELIN_EXPORTS_EXPORT_INPUT_H_
#define TROVELIN_EXPORTS_EXPORT_INPUT_H_

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "exports/encoding_guess.h"
#include "exports/text_encoding.h"
#include "platform/dos.h"

namespace trovelin {

// A source of UTF-8 text in blocks: an empty view at the end.
class TextBlocks {
 public:
  virtual ~TextBlocks() = default;
  virtual std::string_view Next() = 0;
};

// Makes sure that `block` holds a byte at `at`, taking the next blocks of
// `blocks` as needed: false at the end of the data (`ended` set then).
bool RefillBlock(TextBlocks& blocks, std::string_view& block, std::size_t& at, bool& ended);

// TextBlocks over one string, given whole.
class StringBlocks : public TextBlocks {
 public:
  explicit StringBlocks(std::string_view text) : text_(text) {}
  std::string_view Next() override {
    const std::string_view block = text_;
    text_ = {};
    return block;
  }

 private:
  std::string_view text_;
};

// What ExportInput::Next throws when the text begins again from the start.
struct ExportRestart {};

class ExportInput : public TextBlocks {
 public:
  // `path` as the DOS calls take it; empty for standard input. `shown` is
  // the name that lines on standard error give it.
  ExportInput(Dos& dos, std::string path, std::string shown);
  ~ExportInput() override;
  ExportInput(const ExportInput&) = delete;
  ExportInput& operator=(const ExportInput&) = delete;

  // Opens the file for reading. Refused: a line that names the file with
  // the platform's reason.
  void Open();
  // Reads the first block and settles the encoding: `forced` when given,
  // else the guess (exports/encoding_guess.h).
  void Start(std::optional<TextEncoding> forced);
  // Asked before a restart: true allows it (nothing that the text gave has
  // left the run yet). No check: a restart is always allowed.
  void SetRestartCheck(std::function<bool()> may_restart) { may_restart_ = std::move(may_restart); }
  // From now on (before the first Next), Next gives the file's bytes as
  // they are, after the byte order mark, unless the file is UTF-16: gives
  // the encoding that they are in, or nothing for UTF-16 (Next still gives
  // text). Bytes taken as UTF-8 are still checked as they come, and may
  // restart the text.
  std::optional<TextEncoding> TakeBytes();
  // The code page that nearly read the export as well as the one taken,
  // when the guess was a close call.
  std::optional<TextEncoding> runner_up() const { return runner_up_; }
  // Reads the export in the runner-up instead (before the first Next): the
  // first block again, and the note says the other way round.
  void TakeRunnerUp();
  // The first block's bytes read in `encoding`.
  std::string StartIn(TextEncoding encoding) const;
  // The line that says a close call of the guess (CloseCallNote), or empty.
  const std::string& EncodingNote() const { return encoding_note_; }

  // The first block's raw bytes, and its text.
  std::string_view RawStart() const { return raw_start_; }
  std::string_view Peek() const { return first_text_; }
  TextEncoding encoding() const { return encoding_; }

  std::string_view Next() override;

  const std::string& shown() const { return shown_; }
  // The handle of the open file (standard input for "-").
  DosHandle handle() const { return handle_; }
  bool is_standard_input() const { return path_.empty(); }

 private:
  // One DOS read into `block_`: the count, 0 at the end.
  std::size_t ReadBlock();
  // How the bytes after the first block become text.
  enum class Reading : std::uint8_t {
    kDecoded,  // by decoder_
    kAsTheyAre,
    kChecked,  // as they are while they are UTF-8 (Checked)
  };

  // Looks at the rest of a file, then moves back to after the first block.
  void LookAtTheRest(EncodingEvidence& evidence);
  void SettleEncoding(std::optional<TextEncoding> forced, const EncodingGuess& guess);
  // The encoding by `forced` or by the guess from `evidence` (of the whole
  // file when `whole`), and the first block's text in it.
  void Settle(std::optional<TextEncoding> forced, const EncodingEvidence& evidence, bool whole);
  // The next text of `rest_` read as UTF-8 while it is valid (empty when
  // it needs more bytes).
  std::string_view Checked();
  // `held` and `rest_` hold the first byte that is not UTF-8 (`passed`, the
  // valid bytes before them, go as they are): restarts, or reads on.
  std::string_view RuledOut(std::string_view passed, std::string_view held);
  // The text at the end of the data.
  std::string_view AtEnd();

  Dos& dos_;
  std::string path_;
  std::string shown_;
  DosHandle handle_ = kStandardInput;
  bool open_ = false;
  std::vector<std::uint8_t> block_;
  std::string raw_start_;
  std::string first_text_;
  std::size_t first_tail_ = 0;  // of first_text_, the bytes that the next block gives
  std::string text_;
  bool first_given_ = false;
  bool takes_bytes_ = false;
  bool at_end_after_first_ = false;
  bool at_end_ = false;
  TextEncoding encoding_ = TextEncoding::kUtf8;
  std::string encoding_note_;
  std::optional<TextEncoding> runner_up_;
  std::size_t skip_ = 0;  // the byte order mark
  Reading reading_ = Reading::kDecoded;
  std::optional<TextDecoder> decoder_;
  // A plain file guessed UTF-8 by its first block, not yet restarted.
  bool restartable_ = false;
  // The guess rests on the whole file (once all of it is read as UTF-8, or
  // looked at): a sequence cut by the end of the data goes out as it is.
  bool guessed_from_whole_ = false;
  std::string_view rest_;  // of the last block read, the bytes not yet taken
  std::string cut_;        // a UTF-8 sequence that the block's end cut
  std::function<bool()> may_restart_;
};

}  // namespace trovelin

#endif  // TROVELIN_EXPORTS_EXPORT_INPUT_H_
