#include "runtime/player.h"

int main(int argc, char** argv) { return runtime::runPlayer(argc, argv); }
