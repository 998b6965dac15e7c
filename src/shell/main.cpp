// Corvane's entry point. Until the start-up procedure is wired in, it only reports that.
#include <cstdio>

int main() {
  std::puts("Corvane 1.5");
  return 0;
}
