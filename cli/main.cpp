#include <cstdio>

int main() {
  std::fputs("note-gleaner-cli: not built yet\n", stderr);
  return 2;
}
