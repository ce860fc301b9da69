// Times the UTF-8 check of the prepare step (ValidUtf8Length,
// exports/text_encoding.h) over a file held in memory, in the blocks that
// the step reads (60 KiB, a sequence cut by a block's end taken with the
// next block), on the fast path and on the portable one.
//
// Usage: utf8_check FILE [RUNS]; prints, for each path, the bytes found
// valid and the best time of RUNS (7) passes over the file.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "exports/text_encoding.h"

namespace {

constexpr std::size_t kBlockBytes = std::size_t{60} * 1024;

std::string FileBytes(const char* path) {
  std::string bytes;
  std::FILE* file = std::fopen(path, "rb");
  if (file == nullptr) {
    std::perror(path);
    std::exit(1);
  }
  char chunk[1 << 16];
  for (std::size_t got; (got = std::fread(chunk, 1, sizeof chunk, file)) > 0;) {
    bytes.append(chunk, got);
  }
  std::fclose(file);
  return bytes;
}

// The blocks of `bytes`, each ending before a sequence that its end would
// cut, as the step checks them.
std::vector<std::string_view> Blocks(std::string_view bytes) {
  std::vector<std::string_view> blocks;
  std::size_t at = 0;
  while (at < bytes.size()) {
    std::size_t end = std::min(bytes.size(), at + kBlockBytes);
    for (std::size_t back = 0; back < 3 && end < bytes.size() && end > at + 1 &&
                               (static_cast<unsigned char>(bytes[end]) & 0xC0) == 0x80;
         ++back) {
      --end;
    }
    blocks.push_back(bytes.substr(at, end - at));
    at = end;
  }
  return blocks;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: utf8_check FILE [RUNS]\n");
    return 2;
  }
  const int runs = argc == 3 ? std::atoi(argv[2]) : 7;
  const std::string bytes = FileBytes(argv[1]);
  const std::vector<std::string_view> blocks = Blocks(bytes);
  for (const auto& [name, checking] : {std::pair{"fastest", trovelin::Utf8Checking::kFastest},
                                       std::pair{"portable", trovelin::Utf8Checking::kPortable}}) {
    double best = 0;
    std::size_t valid = 0;
    for (int run = 0; run < runs; ++run) {
      const auto start = std::chrono::steady_clock::now();
      valid = 0;
      for (const std::string_view block : blocks) {
        valid += trovelin::ValidUtf8Length(block, checking);
      }
      const double seconds =
          std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      if (run == 0 || seconds < best) best = seconds;
    }
    std::printf("%-8s %zu of %zu bytes valid, %.2f ms, %.1f GB/s\n", name, valid, bytes.size(),
                best * 1e3, static_cast<double>(bytes.size()) / best / 1e9);
  }
  return 0;
}
