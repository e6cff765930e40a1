# A launcher for the test suite only: the tests of the DLL resolution put DLLs into its library
# directory, or leave them out, on the C: drive of the test's Wine prefix.
set(launcher_for_tests_only TRUE)

set(library_dirs /qn-dlls-test/lib)
set(program_dirs /qn-dlls-test/lib /qn-dlls-test/bin)
set(notinst_deplibs libqn-dlls-test.qla)
