// The stand-in browser as a program, for tests that point the application's system opener at it:
// `stand-in-browser URL` follows the authorization address to the loopback callback and exits 0
// once the listener answered it, 1 otherwise.
#include <cstdio>

#include "apps/desktop/testing/oauth_stand_in/identity_stand_in.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: stand-in-browser URL\n");
    return 2;
  }
  return oauth_stand_in::follow(argv[1]) ? 0 : 1;
}
