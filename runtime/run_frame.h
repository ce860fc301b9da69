// RunFrame: what the run frame keeps from start-up to the end of the run:
// the console flags, the platform state that start-up changed, and the
// channels that EndRun closes.
#ifndef TROVELIN_RUNTIME_RUN_FRAME_H_
#define TROVELIN_RUNTIME_RUN_FRAME_H_

#include <optional>

#include "linefile/channel_table.h"
#include "platform/dos.h"

namespace trovelin {

struct RunFrame {
  explicit RunFrame(Dos& platform) : dos(platform) {}

  Dos& dos;
  ChannelTable* channels = nullptr;  // set once the string space is up
  bool input_is_console = false;
  bool output_is_console = false;
  std::optional<bool> saved_break_check;  // once start-up has asked for it
  CriticalErrorHandler saved_critical_error_handler;
  bool critical_error_handler_installed = false;
};

}  // namespace trovelin

#endif  // TROVELIN_RUNTIME_RUN_FRAME_H_
