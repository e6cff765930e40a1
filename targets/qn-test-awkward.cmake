# A launcher for the test suite only: its directories hold what a shell would split or expand
# (blanks, parentheses, a quote, &, $, !), on a drive of their own, Q:, which the tests map in
# their Wine prefix.
set(launcher_for_tests_only TRUE)

set(library_dirs "Q:/Program Files (x86)/dep bin" "Q:/Users/O'Brien & Co/lib")
set(program_dirs "Q:/cost $5 & a bang!/bin" "Q:/Program Files (x86)/dep bin"
                 "Q:/Users/O'Brien & Co/lib")
set(notinst_deplibs libqn-awkward.qla)
