// The packed text in which a launcher keeps its largest values, and its unpacking.
#pragma once

// The format, which cmake/packed_text.cmake writes for a compiled launcher and
// template_values.cc for one made from the template: a sequence of runs. A byte below 0x80 is
// the count less one of the literal bytes that follow it (1 to 128); any other is a copy of
// (byte - 0x80 + 3) bytes (3 to 130) from as far back in the text as the two bytes after it
// say, low byte first. A copy may overlap what it writes, and repeats it then.

// The first `size` bytes of the text packed in `packed`: a fresh string.
char* unpack_text(const unsigned char* packed, unsigned size);
