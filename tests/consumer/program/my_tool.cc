// A user's program that needs two DLLs: its project's own and another project's. It says what
// each gives, and its arguments.
#include <cstdio>

int mylib_answer();
int qn_dep_answer();

int main(int argc, char** argv) {
  std::printf("mylib %d, qn_dep %d\n", mylib_answer(), qn_dep_answer());
  for (int i = 1; i < argc; ++i) std::printf("argv[%d] %s\n", i, argv[i]);
  return 0;
}
