// The process entry: the host platform, handed to the run frame.
#include "platform/host_dos.h"
#include "runtime/start_run.h"

int main() {
  trovelin::HostDos dos;
  trovelin::StartRun(dos);
}
