# The launcher of a tree that moves: the libraries in the tree's own lib, beside its bin.
set(library_dirs ../lib)
set(program_dirs ../lib ../bin)
