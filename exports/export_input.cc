#include "exports/export_input.h"

#include <span>

#include "exports/encoding_guess.h"
#include "exports/prepare_refusal.h"

namespace trovelin {
namespace {

// A DOS read takes at most 65535 bytes; whole 4 KiB pages suit the host.
constexpr std::size_t kBlockBytes = std::size_t{60} * 1024;

}  // namespace

bool RefillBlock(TextBlocks& blocks, std::string_view& block, std::size_t& at, bool& ended) {
  while (at >= block.size()) {
    if (ended) return false;
    block = blocks.Next();
    at = 0;
    if (block.empty()) {
      ended = true;
      return false;
    }
  }
  return true;
}

ExportInput::ExportInput(Dos& dos, std::string path, std::string shown)
    : dos_(dos), path_(std::move(path)), shown_(std::move(shown)), block_(kBlockBytes) {}

ExportInput::~ExportInput() {
  if (open_) dos_.Close(handle_);
}

void ExportInput::Open() {
  if (path_.empty()) return;
  const DosResult opened = dos_.Open(path_, DosAccess::kRead);
  if (opened.failed) {
    const std::string reason = dos_.FailureReason();
    RefusePrepare(shown_ + ": cannot open for reading" + (reason.empty() ? "" : ": " + reason));
  }
  handle_ = opened.value;
  open_ = true;
}

std::size_t ExportInput::ReadBlock() {
  const DosResult read = dos_.Read(handle_, std::span<std::uint8_t>(block_));
  if (read.failed) {
    const std::string reason = dos_.FailureReason();
    RefusePrepare(shown_ + ": cannot read" + (reason.empty() ? "" : ": " + reason));
  }
  return read.value;
}

void ExportInput::LookAtTheRest(EncodingEvidence& evidence) {
  // A file is looked at whole, then read again from after its first
  // block: the guess does not rest on its first lines alone.
  for (;;) {
    const std::size_t count = ReadBlock();
    if (count == 0) break;
    evidence.Look(std::string_view(reinterpret_cast<const char*>(block_.data()), count));
  }
  const DosSeekResult moved = dos_.MoveFilePointer(handle_, SeekOrigin::kStart,
                                                   static_cast<std::int32_t>(raw_start_.size()));
  if (moved.failed) RefusePrepare(shown_ + ": cannot be read again from its start");
}

void ExportInput::Start(std::optional<TextEncoding> forced) {
  // The first block is filled whole where the input allows it (a pipe
  // gives less at a time), so that the guesses look at enough of it.
  while (raw_start_.size() < kBlockBytes) {
    const std::size_t count = ReadBlock();
    if (count == 0) {
      at_end_after_first_ = true;
      break;
    }
    raw_start_.append(reinterpret_cast<const char*>(block_.data()), count);
  }
  EncodingEvidence evidence;
  evidence.Look(raw_start_);
  // Only a plain file can be read again from its start: a pipe, a FIFO or
  // a device is judged by its first block, as standard input is.
  const std::optional<FileFacts> facts =
      is_standard_input() ? std::nullopt : dos_.HandleFacts(handle_);
  const bool rereadable = facts && facts->kind == FileKind::kRegular;
  guessed_from_whole_ = !forced && !at_end_after_first_ && rereadable;
  // A first block that is not plain UTF-8 rules it out at once: the guess
  // between the code pages rests on the whole file.
  const bool whole = guessed_from_whole_ && (!evidence.IsUtf8() || evidence.CutByFold());
  if (whole) LookAtTheRest(evidence);
  Settle(forced, evidence, whole);
  restartable_ = guessed_from_whole_ && !whole && reading_ == Reading::kChecked && skip_ == 0;
}

void ExportInput::SettleEncoding(std::optional<TextEncoding> forced, const EncodingGuess& guess) {
  if (forced) {
    encoding_ = *forced;
    // A mark of the encoding named is still no text.
    if (guess.encoding == encoding_) skip_ = guess.mark_bytes;
    return;
  }
  encoding_ = guess.encoding;
  skip_ = guess.mark_bytes;
  runner_up_ = guess.runner_up;
  encoding_note_.clear();
  if (runner_up_) encoding_note_ = CloseCallNote(raw_start_, encoding_, *runner_up_);
}

void ExportInput::Settle(std::optional<TextEncoding> forced, const EncodingEvidence& evidence,
                         bool whole) {
  SettleEncoding(forced, GuessEncoding(raw_start_, evidence));
  const std::string_view start = std::string_view(raw_start_).substr(skip_);
  first_text_.clear();
  first_tail_ = 0;
  decoder_.reset();
  cut_.clear();
  rest_ = {};
  // Bytes that are UTF-8 go across as they are, unless a folded line cut a
  // sequence: the decoder reads those. Where the whole file was not looked
  // at, they are checked as they come.
  const bool utf8 = encoding_ == TextEncoding::kUtf8 && !at_end_after_first_;
  if (utf8 && whole && evidence.IsUtf8() && !evidence.CutByFold()) {
    reading_ = Reading::kAsTheyAre;
    first_text_.assign(start);
  } else if (utf8 && !whole) {
    reading_ = Reading::kChecked;
    rest_ = start;
    first_text_.assign(Checked());
    rest_ = {};
    // A sequence cut by the first block's end comes with the next block;
    // Peek shows it where the whole file counts, as a reading of the whole
    // would.
    if (guessed_from_whole_ && !cut_.empty()) {
      first_text_ += cut_;
      first_tail_ = cut_.size();
    }
  } else {
    reading_ = Reading::kDecoded;
    decoder_.emplace(encoding_);
    decoder_->Decode(start, first_text_);
    if (at_end_after_first_) decoder_->Finish(first_text_);
  }
  first_given_ = false;
  takes_bytes_ = false;
  at_end_ = at_end_after_first_;
}

std::string ExportInput::StartIn(TextEncoding encoding) const {
  std::string text;
  TextDecoder decoder(encoding);
  decoder.Decode(std::string_view(raw_start_).substr(skip_), text);
  if (at_end_after_first_) decoder.Finish(text);
  return text;
}

void ExportInput::TakeRunnerUp() {
  const TextEncoding chosen = encoding_;
  encoding_ = *runner_up_;
  runner_up_ = chosen;
  reading_ = Reading::kDecoded;
  restartable_ = false;
  cut_.clear();
  first_tail_ = 0;
  decoder_.emplace(encoding_);
  first_text_.clear();
  decoder_->Decode(std::string_view(raw_start_).substr(skip_), first_text_);
  if (at_end_after_first_) decoder_->Finish(first_text_);
  encoding_note_ = CloseCallNote(raw_start_, encoding_, chosen);
}

std::optional<TextEncoding> ExportInput::TakeBytes() {
  if (encoding_ == TextEncoding::kUtf16Le || encoding_ == TextEncoding::kUtf16Be) {
    return std::nullopt;
  }
  // Bytes still checked as UTF-8 go on being checked (a sequence cut by the
  // first block's end comes with the next); others go as they are.
  if (reading_ != Reading::kChecked) reading_ = Reading::kAsTheyAre;
  decoder_.reset();
  takes_bytes_ = true;
  return encoding_;
}

std::string_view ExportInput::Checked() {
  if (!cut_.empty()) {
    // The sequence cut by the last block's end, finished by this one's
    // first bytes.
    while (IsCutUtf8Sequence(cut_) && !rest_.empty() &&
           (static_cast<unsigned char>(rest_.front()) & 0xC0) == 0x80) {
      cut_.push_back(rest_.front());
      rest_.remove_prefix(1);
    }
    if (IsCutUtf8Sequence(cut_) && rest_.empty()) return {};
    if (ValidUtf8Length(cut_) != cut_.size()) return RuledOut({}, cut_);
    text_.swap(cut_);
    cut_.clear();
    return text_;
  }
  const std::size_t valid = ValidUtf8Length(rest_);
  const std::string_view passed = rest_.substr(0, valid);
  const std::string_view tail = rest_.substr(valid);
  if (!tail.empty() && !IsCutUtf8Sequence(tail)) {
    rest_ = tail;
    return RuledOut(passed, {});
  }
  cut_.assign(tail);
  rest_ = {};
  return passed;
}

std::string_view ExportInput::RuledOut(std::string_view passed, std::string_view held) {
  if (restartable_ && (!may_restart_ || may_restart_())) {
    // The guess from the first block was wrong: the whole file tells.
    restartable_ = false;
    EncodingEvidence evidence;
    evidence.Look(raw_start_);
    const DosSeekResult moved = dos_.MoveFilePointer(handle_, SeekOrigin::kStart,
                                                     static_cast<std::int32_t>(raw_start_.size()));
    if (moved.failed) RefusePrepare(shown_ + ": cannot be read again from its start");
    LookAtTheRest(evidence);
    Settle(std::nullopt, evidence, true);
    throw ExportRestart{};
  }
  restartable_ = false;
  std::string text(passed);
  if (takes_bytes_) {
    // The bytes go on as they are: their reader reads them.
    reading_ = Reading::kAsTheyAre;
    text += held;
    text += rest_;
  } else {
    reading_ = Reading::kDecoded;
    decoder_.emplace(TextEncoding::kUtf8);
    decoder_->Decode(held, text);
    decoder_->Decode(rest_, text);
  }
  rest_ = {};
  cut_.clear();
  text_.swap(text);
  return text_;
}

std::string_view ExportInput::AtEnd() {
  at_end_ = true;
  text_.clear();
  if (reading_ == Reading::kDecoded) {
    decoder_->Finish(text_);
  } else if (!cut_.empty()) {
    // A sequence cut by the end of the data: as it is where the whole file
    // counts (it is UTF-8 there) or where its reader takes bytes, else as
    // the decoder ends one.
    if (guessed_from_whole_ || takes_bytes_) {
      text_.swap(cut_);
    } else {
      TextDecoder decoder(TextEncoding::kUtf8);
      decoder.Decode(cut_, text_);
      decoder.Finish(text_);
    }
    cut_.clear();
  }
  return text_;
}

std::string_view ExportInput::Next() {
  if (!first_given_) {
    first_given_ = true;
    if (!takes_bytes_)
      return std::string_view(first_text_).substr(0, first_text_.size() - first_tail_);
    // The bytes, but for a sequence that the first block's end cut, which
    // comes with the next block.
    const std::string_view start = std::string_view(raw_start_).substr(skip_);
    return reading_ == Reading::kChecked ? start.substr(0, start.size() - cut_.size()) : start;
  }
  for (;;) {
    if (at_end_) return {};
    if (rest_.empty()) {
      const std::size_t count = ReadBlock();
      if (count == 0) return AtEnd();
      rest_ = std::string_view(reinterpret_cast<const char*>(block_.data()), count);
    }
    switch (reading_) {
      case Reading::kAsTheyAre: {
        const std::string_view text = rest_;
        rest_ = {};
        return text;
      }
      case Reading::kChecked: {
        // A block that gives nothing yet (a cut sequence) is not the end.
        const std::string_view text = Checked();
        if (!text.empty()) return text;
        break;
      }
      case Reading::kDecoded: {
        text_.clear();
        decoder_->Decode(rest_, text_);
        rest_ = {};
        if (!text_.empty()) return text_;
        break;
      }
    }
  }
}

}  // namespace trovelin
