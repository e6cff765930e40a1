/* Says the library's number and its first argument; with a second, writes the same into that
   file, as a build's generator would. */
#include <stdio.h>

int greet_number(void);

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  printf("greet %d %s\n", greet_number(), argv[1]);
  if (argc > 2) {
    FILE* out = fopen(argv[2], "w");
    if (!out) return 3;
    fprintf(out, "greet %d %s\n", greet_number(), argv[1]);
    if (fclose(out) != 0) return 3;
  }
  return 0;
}
