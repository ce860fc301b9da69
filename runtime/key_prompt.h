// KeyPrompt: "Hit any key to return to system" on its own line, then one key
// awaited: keys typed before the prompt are discarded, the key is read
// without echo and Ctrl-C counts as a key. The cursor ends at the start of
// the next line.
#ifndef TROVELIN_RUNTIME_KEY_PROMPT_H_
#define TROVELIN_RUNTIME_KEY_PROMPT_H_

#include "platform/dos.h"

namespace trovelin {

void KeyPrompt(Dos& dos);

}  // namespace trovelin

#endif  // TROVELIN_RUNTIME_KEY_PROMPT_H_
