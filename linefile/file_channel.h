// FileChannel: everything held for one open file, and the modes a file is
// opened in.
#ifndef TROVELIN_LINEFILE_FILE_CHANNEL_H_
#define TROVELIN_LINEFILE_FILE_CHANNEL_H_

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/dos.h"
#include "text/string_space.h"

namespace trovelin {

// A file number as the caller gives it; valid numbers are 1 to 255.
using FileNumber = int;
inline constexpr FileNumber kLowestFileNumber = 1;
inline constexpr FileNumber kHighestFileNumber = 255;

// The values are bits, so that a set of modes is tested with one mask.
enum class ChannelMode : std::uint8_t { kInput = 1, kOutput = 2, kAppend = 8 };

inline constexpr std::uint16_t kDefaultBufferBytes = 512;
inline constexpr std::uint8_t kNoWidthLimit = 255;

// The temporary file of a channel that replaces its file on close
// (linefile/file_replacement.h).
struct Replacement {
  // Where the temporary file's handle stands. A close that a device failure
  // cut short may or may not have freed it: it is closed once more.
  enum class Handle { kOpen, kClosing, kClosed };

  std::string target;     // the real file, links followed
  std::string temporary;  // the file the channel writes into
  Handle handle = Handle::kOpen;
  bool renamed = false;            // the temporary file has become the target
  std::uint32_t target_names = 1;  // the names the target had (hard links)
  bool keep_backup = false;        // the target is kept as its backup first
};

// One open file. The channel owns its block in the string space: the block is
// taken when the channel is made and given back when it is destroyed.
struct FileChannel {
  FileChannel(StringSpace& space, std::uint16_t buffer_bytes);
  ~FileChannel();
  FileChannel(const FileChannel&) = delete;
  FileChannel& operator=(const FileChannel&) = delete;

  // Output or append.
  bool IsWriting() const {
    return (mode & (static_cast<std::uint8_t>(ChannelMode::kOutput) |
                    static_cast<std::uint8_t>(ChannelMode::kAppend))) != 0;
  }

  FileNumber number = 0;
  std::uint8_t mode = 0;  // a ChannelMode value; 0 until the opening sets it
  DosHandle handle = 0;
  std::uint8_t width = kNoWidthLimit;
  bool more_data = false;      // input: data remain before the end
  bool truncate_mark = false;  // output: cut the file at the first flush
  bool is_character_device = false;
  // Input: LF alone ends a line (a file whose data hold LFs and no CR, see
  // ChannelTable::LookThroughInput); CR rules otherwise.
  bool line_feed_ends_lines = false;
  std::uint16_t buffer_size = kDefaultBufferBytes;
  std::uint16_t byte_count = 0;  // input: valid bytes in the buffer
  std::uint16_t position = 0;    // input: next byte; output: bytes held
  std::vector<std::uint8_t> buffer;
  std::string resolved_path;
  // The path that `resolved_path` finally names, when the opening found it
  // to be no link (then the same); empty when that is not known.
  std::string final_path;
  // The names (hard links) that the file had when it was opened; 0 when not
  // known.
  std::uint32_t names_when_opened = 0;
  // The facts of the file when it was opened, when known.
  std::optional<FileFacts> facts_when_opened;
  // Set while the channel writes a temporary file for its target.
  std::optional<Replacement> replacement;
  // Output and append: where the first byte written lands (0 for output,
  // the append position), the bytes handed to DOS since, the length the
  // file had at the opening, and the facts by which the run knows the file
  // again (OpenRules::known_file), whose length a successful close sets to
  // the one the run has written.
  std::uint64_t write_start = 0;
  std::uint64_t bytes_written = 0;
  std::uint64_t length_when_opened = 0;
  std::optional<FileFacts>* known_file = nullptr;
  // Closes begun on this channel; a close that a device failure cut short
  // without releasing the channel is tried once more, never again.
  int close_attempts = 0;

 private:
  StringSpace& space_;
  std::uint32_t block_buffer_bytes_;
};

}  // namespace trovelin

#endif  // TROVELIN_LINEFILE_FILE_CHANNEL_H_
