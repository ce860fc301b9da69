#include "runtime/key_prompt.h"

#include "runtime/console_write.h"

namespace trovelin {

void KeyPrompt(Dos& dos) {
  ConsoleWrite(dos, "\r\nHit any key to return to system");
  // A short pause before the wait, so that a key still bouncing from the
  // failed run's last keystroke is discarded with the rest.
  volatile int steps = 0;
  for (int round = 0; round < 200; ++round) {
    for (int step = 0; step < 1000; ++step) steps = steps + 1;
  }
  dos.FlushAndReadKey();
  ConsoleWrite(dos, "\r\n");
}

}  // namespace trovelin
