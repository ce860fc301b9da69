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
  bool whole_is_utf8 = !forced && !at_end_after_first_ && rereadable;
  if (whole_is_utf8) LookAtTheRest(evidence);
  SettleEncoding(forced, GuessEncoding(raw_start_, evidence));
  // Bytes that are UTF-8 go across as they are, unless a folded line cut a
  // sequence: the decoder reads those.
  whole_is_utf8 = whole_is_utf8 && evidence.IsUtf8() && !evidence.CutByFold() &&
                  encoding_ == TextEncoding::kUtf8;
  if (!whole_is_utf8) decoder_.emplace(encoding_);
  const std::string_view start = std::string_view(raw_start_).substr(skip_);
  if (decoder_) {
    decoder_->Decode(start, first_text_);
    if (at_end_after_first_) decoder_->Finish(first_text_);
  } else {
    first_text_.assign(start);
  }
  at_end_ = at_end_after_first_;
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
  if (runner_up_) encoding_note_ = CloseCallNote(raw_start_, encoding_, *runner_up_);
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
  decoder_.reset();
  takes_bytes_ = true;
  return encoding_;
}

std::string_view ExportInput::Next() {
  if (!first_given_) {
    first_given_ = true;
    if (takes_bytes_) return std::string_view(raw_start_).substr(skip_);
    return first_text_;
  }
  if (at_end_) return {};
  const std::size_t count = ReadBlock();
  const std::string_view raw(reinterpret_cast<const char*>(block_.data()), count);
  if (!decoder_) {
    if (count == 0) at_end_ = true;
    return raw;
  }
  text_.clear();
  if (count == 0) {
    at_end_ = true;
    decoder_->Finish(text_);
    return text_;
  }
  decoder_->Decode(raw, text_);
  // A block that decodes to nothing yet (a cut sequence) is not the end.
  if (text_.empty()) return Next();
  return text_;
}

}  // namespace trovelin
