// The DLL check of a program, which a build runs once the program links.
#pragma once

// quenlo-dll-check [--warn] [--dir DIR]... [--dir-list FILE] [--launcher-dir DIR]
//                  [--holder NAME=TEXT]... [--holders FILE] [--system-dlls FILE]
//                  [--stamp FILE] PROGRAM
// Walks what PROGRAM loads at its start, by the loader model, as its launcher would start it:
// its own directory, the system's (or, with --system-dlls, the DLLs that a list names as
// Windows's, API sets by the part of their names that Windows 10 compares), then each DIR in
// order (and those of a file, one a line; a relative one, "./x" or "../x", taken from the
// launcher's directory), as a launcher puts its library and program directories in front of PATH;
// neither this process's PATH nor its current directory. When something that a start needs does not
// resolve, writes one message that names every such DLL with its importers, and what a holder
// (NAME=TEXT, or a file of such lines, with a tab or "=") says of where one of that file name is,
// and every entry point missing; the status is then 1, or 0 with --warn. 0 when everything
// resolves. With status 0, writes the FILE of --stamp, empty.
int dll_check_main(int argc, char** argv);
