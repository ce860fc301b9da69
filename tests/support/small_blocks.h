// SmallBlocks: TextBlocks that hands out a text `size` bytes at a time, so a
// reader of the prepare step meets every boundary between blocks.
#ifndef TROVELIN_TESTS_SUPPORT_SMALL_BLOCKS_H_
#define TROVELIN_TESTS_SUPPORT_SMALL_BLOCKS_H_

#include <cstddef>
#include <string_view>

#include "exports/export_input.h"

namespace trovelin {

class SmallBlocks : public TextBlocks {
 public:
  // `text` must outlive this object; `size` is at least 1.
  SmallBlocks(std::string_view text, std::size_t size) : text_(text), size_(size) {}
  std::string_view Next() override {
    const std::string_view block = text_.substr(0, size_);
    text_.remove_prefix(block.size());
    return block;
  }

 private:
  std::string_view text_;
  std::size_t size_;
};

}  // namespace trovelin

#endif  // TROVELIN_TESTS_SUPPORT_SMALL_BLOCKS_H_
