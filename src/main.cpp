/*
 * Passes the command line unchanged to the player, whose result becomes the process's exit status.
 */
#include "app/player.h"

int main(int argc, char** argv) { return app::runPlayer(argc, argv); }
