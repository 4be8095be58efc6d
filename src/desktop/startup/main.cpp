/*
 * Passes the process arguments on to the desktop shell's main.
 */
#include "desktop/startup.hpp"

int main(int argc, char** argv) {
  return tenvora_desktop::main(argc, argv);
}
