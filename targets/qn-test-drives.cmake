# A launcher for the test suite only: its directories are on a drive of their own, Q:, which the
# tests map in their Wine prefix; one entry is written with backslashes, as Windows writes it.
set(launcher_for_tests_only TRUE)

set(library_dirs Q:/qn-drives/lib)
set(program_dirs [=[Q:\qn-drives\bin]=] Q:/qn-drives/lib)
set(notinst_deplibs libqn-drives.qla)
