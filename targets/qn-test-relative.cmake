# A launcher for the test suite only: its directories are relative to the launcher's own, so
# that a tree which holds its DLLs can move.
set(launcher_for_tests_only TRUE)

set(library_dirs ../lib)
set(program_dirs ../lib ./tools)
set(notinst_deplibs libqn-relative.qla)
