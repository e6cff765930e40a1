# A launcher for the test suite only: the differential test of the DLL model puts DLLs into its
# directories, on the C: drive of the test's Wine prefix, apart from every other test's.
set(launcher_for_tests_only TRUE)

set(library_dirs /qn-loader-diff/lib)
set(program_dirs /qn-loader-diff/lib /qn-loader-diff/bin)
set(notinst_deplibs libqn-loader-diff.qla)
