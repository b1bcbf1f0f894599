/*
 * Program entry that hands its arguments to hostMain and returns the exit code.
 */
#include "main/host_main.h"

int main(int argc, char** argv) {
  return ravelin::hostMain(argc, argv);
}
