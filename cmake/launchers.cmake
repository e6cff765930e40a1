# This project's launchers: one per values file in QUENLO_TARGETS_DIR (this project's targets/
# unless the configure step names other folders); adding a launcher is adding such a file.
# A PATH, so that a relative folder given with -D is taken from where cmake runs.
if(PROJECT_IS_TOP_LEVEL)
  set(default_targets_dir "${PROJECT_SOURCE_DIR}/targets")
else()
  # A project that pulls this one in makes launchers of its own with quenlo_add_launcher.
  set(default_targets_dir "")
endif()
set(QUENLO_TARGETS_DIR "${default_targets_dir}" CACHE PATH
    "Folders (a ;-list) whose values files each make one launcher")
# The name of a folder's defaults, which is no launcher, is launcher_values.cmake's
# (_quenlo_folder_defaults), which add_launcher.cmake includes.

set(launcher_values_files "")
# The tests are this project's: they need its own launchers.
set(building_own_targets FALSE)
foreach(folder IN LISTS QUENLO_TARGETS_DIR)
  cmake_path(ABSOLUTE_PATH folder BASE_DIRECTORY "${PROJECT_BINARY_DIR}" NORMALIZE)
  string(REGEX REPLACE "(.)/$" "\\1" folder "${folder}")
  if(NOT IS_DIRECTORY "${folder}")
    message(FATAL_ERROR "QUENLO_TARGETS_DIR: '${folder}' is not a folder")
  endif()
  if(folder STREQUAL "${PROJECT_SOURCE_DIR}/targets")
    set(building_own_targets TRUE)
  endif()
  file(GLOB files CONFIGURE_DEPENDS "${folder}/*.cmake")
  list(REMOVE_ITEM files "${folder}/${_quenlo_folder_defaults}")
  list(APPEND launcher_values_files ${files})
endforeach()

# The launcher that `values_file` describes, named like the file; one marked
# launcher_for_tests_only is built with the tests, beside them, and never installed.
function(_quenlo_add_own_launcher values_file)
  cmake_path(GET values_file STEM LAST_ONLY name)
  get_property(other GLOBAL PROPERTY quenlo_values_of_${name})
  if(other)
    message(FATAL_ERROR "values files ${other} and ${values_file} both make the launcher '${name}'")
  endif()
  set_property(GLOBAL PROPERTY quenlo_values_of_${name} "${values_file}")
  set(generated ${PROJECT_BINARY_DIR}/generated/${name})
  _quenlo_generate_launcher_values(refused "" "${values_file}" ${generated})
  if(NOT refused STREQUAL "")
    message(FATAL_ERROR "${refused}")
  endif()
  file(READ ${generated}/launcher_values.json json)
  string(JSON for_tests_only GET "${json}" launcher_for_tests_only)
  if(for_tests_only AND NOT BUILD_TESTING)
    return()
  endif()
  _quenlo_add_launcher_of_values(${name} ${generated})
  if(for_tests_only)
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/tests)
    set_property(GLOBAL APPEND PROPERTY quenlo_test_launchers ${name})
  else()
    set_property(GLOBAL APPEND PROPERTY quenlo_deliverables ${name})
    if(QUENLO_INSTALL)
      install(TARGETS ${name} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT Runtime)
      install(PROGRAMS ${generated}/wrapper-script.sh DESTINATION ${CMAKE_INSTALL_DATADIR}/quenlo
              RENAME ${name}.sh COMPONENT Runtime)
    endif()
  endif()
endfunction()

foreach(values_file IN LISTS launcher_values_files)
  _quenlo_add_own_launcher(${values_file})
endforeach()
get_property(deliverable_names GLOBAL PROPERTY quenlo_deliverables)
get_property(test_launcher_names GLOBAL PROPERTY quenlo_test_launchers)
if(NOT deliverable_names AND QUENLO_TARGETS_DIR)
  message(FATAL_ERROR "QUENLO_TARGETS_DIR (${QUENLO_TARGETS_DIR}) holds no values file")
endif()
