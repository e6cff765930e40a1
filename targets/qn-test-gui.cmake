# A launcher for the test suite only, built as a GUI program, as a GUI target's launcher is.
set(launcher_for_tests_only TRUE)
set(subsystem windows)

set(library_dirs /qn-gui-test/lib)
set(program_dirs /qn-gui-test/lib /qn-gui-test/bin)
set(notinst_deplibs libqn-gui-test.qla)
