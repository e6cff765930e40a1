# What the install step installs beside the launchers, and the ZIP of it all: the licence and the
# README, the CMake package with quenlo_add_launcher for a user's own project, and a ZIP that two
# builds of one commit make byte for byte alike, with its SHA256SUMS. Two components: Runtime
# (launchers, scripts, documents) and Development (the package).
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_SOURCE_DIR}/README.md
        DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT Runtime)

# The package: the launcher's code as object libraries, and what makes a launcher of a values
# file. It holds code for this build's platform and C runtime only.
set(package_dir ${CMAKE_INSTALL_LIBDIR}/cmake/quenlo)
install(TARGETS ${launcher_code} EXPORT quenlo-targets
        OBJECTS DESTINATION ${CMAKE_INSTALL_LIBDIR}/quenlo COMPONENT Development)
install(EXPORT quenlo-targets NAMESPACE quenlo:: DESTINATION ${package_dir}
        COMPONENT Development)
include(CMakePackageConfigHelpers)
set(QUENLO_PACKAGE_FOR_WINDOWS ${WIN32})
math(EXPR QUENLO_PACKAGE_BITS "8 * ${CMAKE_SIZEOF_VOID_P}")
# The template launchers, and the script that makes launchers of them with cmake alone, which
# finds them and the modules from its own folder.
set(QUENLO_TEMPLATES_DIR ${CMAKE_INSTALL_LIBDIR}/quenlo/templates)
set(script_dir ${CMAKE_INSTALL_DATADIR}/quenlo)
set(QUENLO_MAKE_LAUNCHER ${script_dir}/make-launcher.cmake)
# The DLL check of this build, for a Windows host of a Windows build, and the one that a cross
# build makes for its host, which the package's projects run as they build.
set(QUENLO_DLL_CHECK_FILE ${CMAKE_INSTALL_LIBDIR}/quenlo/quenlo-dll-check${CMAKE_EXECUTABLE_SUFFIX})
set(QUENLO_HOST_DLL_CHECK_FILE ${QUENLO_DLL_CHECK_FILE})
install(TARGETS quenlo-dll-check RUNTIME DESTINATION ${CMAKE_INSTALL_LIBDIR}/quenlo
        COMPONENT Development)
if(WIN32 AND CMAKE_STRIP)
  _quenlo_keep_link_time(quenlo-dll-check)
endif()
if(CMAKE_CROSSCOMPILING)
  set(QUENLO_HOST_DLL_CHECK_FILE
      ${CMAKE_INSTALL_LIBDIR}/quenlo/host/quenlo-dll-check${CMAKE_HOST_EXECUTABLE_SUFFIX})
  get_property(host_dll_check GLOBAL PROPERTY quenlo_dll_check)
  install(PROGRAMS ${host_dll_check} DESTINATION ${CMAKE_INSTALL_LIBDIR}/quenlo/host
          COMPONENT Development)
endif()
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/quenloConfig.cmake.in
                              ${PROJECT_BINARY_DIR}/quenloConfig.cmake
                              INSTALL_DESTINATION ${package_dir}
                              PATH_VARS QUENLO_TEMPLATES_DIR QUENLO_MAKE_LAUNCHER
                                        QUENLO_DLL_CHECK_FILE QUENLO_HOST_DLL_CHECK_FILE)
# Written by hand rather than by write_basic_package_version_file, whose file warns under the
# old policies of a project with an old cmake_minimum_required, or none.
configure_file(${PROJECT_SOURCE_DIR}/cmake/quenloConfigVersion.cmake.in
               ${PROJECT_BINARY_DIR}/quenloConfigVersion.cmake @ONLY)
_quenlo_values_modules(values_modules)
install(FILES ${PROJECT_BINARY_DIR}/quenloConfig.cmake ${PROJECT_BINARY_DIR}/quenloConfigVersion.cmake
              ${PROJECT_SOURCE_DIR}/cmake/add_launcher.cmake ${values_modules}
              ${PROJECT_SOURCE_DIR}/targets/wrapper-script.sh.in
              ${PROJECT_SOURCE_DIR}/targets/windows-system-dlls.txt
        DESTINATION ${package_dir} COMPONENT Development)

# The toolchain files that the README has a project configured with, as they are in cmake/.
install(FILES ${PROJECT_SOURCE_DIR}/cmake/mingw-w64.cmake
              ${PROJECT_SOURCE_DIR}/cmake/mingw-w64-x86_64.cmake
              ${PROJECT_SOURCE_DIR}/cmake/mingw-w64-x86_64-ucrt.cmake
              ${PROJECT_SOURCE_DIR}/cmake/mingw-w64-x86_64-clang.cmake
              ${PROJECT_SOURCE_DIR}/cmake/mingw-w64-i686.cmake
        DESTINATION ${package_dir}/toolchains COMPONENT Development)
install(PROGRAMS ${PROJECT_SOURCE_DIR}/cmake/ucrt/x86_64-w64-mingw32-gcc
                 ${PROJECT_SOURCE_DIR}/cmake/ucrt/x86_64-w64-mingw32-g++
        DESTINATION ${package_dir}/toolchains/ucrt COMPONENT Development)
install(FILES ${PROJECT_SOURCE_DIR}/cmake/ucrt/ucrt.specs
        DESTINATION ${package_dir}/toolchains/ucrt COMPONENT Development)

install(PROGRAMS ${PROJECT_BINARY_DIR}/templates/quenlo-template${CMAKE_EXECUTABLE_SUFFIX}
                 ${PROJECT_BINARY_DIR}/templates/quenlo-template-gui${CMAKE_EXECUTABLE_SUFFIX}
        DESTINATION ${QUENLO_TEMPLATES_DIR} COMPONENT Development)
cmake_path(RELATIVE_PATH package_dir BASE_DIRECTORY ${script_dir} OUTPUT_VARIABLE QUENLO_MODULES)
set(QUENLO_SCRIPT_TEMPLATE ${QUENLO_MODULES}/wrapper-script.sh.in)
cmake_path(RELATIVE_PATH QUENLO_TEMPLATES_DIR BASE_DIRECTORY ${script_dir}
           OUTPUT_VARIABLE QUENLO_TEMPLATES)
configure_file(${PROJECT_SOURCE_DIR}/cmake/make-launcher.cmake.in
               ${PROJECT_BINARY_DIR}/install/make-launcher.cmake @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/install/make-launcher.cmake DESTINATION ${script_dir}
        COMPONENT Development)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME quenlo-launchers)
if(WIN32)
  # What the launchers run on, by the width of the target's pointers: win64 or win32.
  math(EXPR bits "${CMAKE_SIZEOF_VOID_P} * 8")
  set(CPACK_SYSTEM_NAME win${bits})
else()
  set(CPACK_SYSTEM_NAME ${CMAKE_SYSTEM_NAME}-${CMAKE_SYSTEM_PROCESSOR})
endif()
if(QUENLO_CRT STREQUAL "ucrt")
  string(APPEND CPACK_SYSTEM_NAME -ucrt)
endif()
set(CPACK_PACKAGE_FILE_NAME "${CPACK_PACKAGE_NAME}-${PROJECT_VERSION}-${CPACK_SYSTEM_NAME}")
set(CPACK_STRIP_FILES TRUE)
# CPack's ZIP records the packing user and, in its DOS times, the time zone: the script writes
# it again in a fixed form and the SHA256SUMS beside it. Python is needed for that alone, so its
# absence stops packing, not the configure step.
find_package(Python3 COMPONENTS Interpreter)
set(CPACK_POST_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/reproducible_package.cmake)
set(CPACK_QUENLO_PYTHON "")
if(Python3_Interpreter_FOUND)
  set(CPACK_QUENLO_PYTHON "${Python3_EXECUTABLE}")
endif()
set(CPACK_QUENLO_SOURCE_DIR ${PROJECT_SOURCE_DIR})
# The source package holds the sources: not the build folders (build/, as the presets name them,
# whose Wine prefixes alone hold thousands of files), nor the repository or Python's caches.
set(CPACK_SOURCE_GENERATOR ZIP)
set(CPACK_SOURCE_PACKAGE_FILE_NAME "${CPACK_PACKAGE_NAME}-${PROJECT_VERSION}-source")
# Patterns of whole paths, so the source folder's own path, whatever it holds, is escaped; CPack
# writes them into its configuration as they stand, which reads each backslash pair as one.
string(REGEX REPLACE "([][+.*?()^$|\\])" "\\\\\\\\\\1" source_pattern "${PROJECT_SOURCE_DIR}")
set(CPACK_SOURCE_IGNORE_FILES "^${source_pattern}/\\\\.git/" "^${source_pattern}/build/"
    "/__pycache__/" "\\\\.pyc$")
include(CPack)
