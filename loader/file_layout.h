// Where an executable's own bytes end in its file, as its headers say: what lies after them is
// not the image's, and a launcher made from the template keeps its values there.
#pragma once

#include <cstddef>

// The end of the bytes that the headers account for, and the table of certificates that a
// signature appends, as the headers name it (both 0 without one). The offsets may lie past the
// file's end: a truncated file says more than it holds.
struct file_layout {
  unsigned long long data_end;
  unsigned long long certificates;
  unsigned long long certificates_size;
};

// The layout of the executable in `bytes`, a Windows image (PE) or, for the host build, an ELF
// file, which names no certificates; false for anything else, or headers that do not fit in it.
bool read_file_layout(const unsigned char* bytes, std::size_t size, file_layout* layout);
