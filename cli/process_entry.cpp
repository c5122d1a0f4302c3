// The process entry.
#include "cli/process_main.h"

int main(int argc, char** argv) {
  return processMain(argc, argv);
}
