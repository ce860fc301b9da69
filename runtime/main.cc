// The process entry: the host platform, handed to the run frame.
#include "platform/host_dos.h"

int main() {
  trovelin::HostDos dos;
  return 0;
}
