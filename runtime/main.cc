// The process entry: the host platform of this build, handed to the run
// frame.
#include "platform/native_dos.h"
#include "runtime/start_run.h"

int main() {
  trovelin::NativeDos dos;
  trovelin::StartRun(dos);
}
