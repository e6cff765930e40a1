# quenlo_add_launcher: a launcher executable in the caller's build tree, with its wrapper script,
#   quenlo_add_launcher(<launcher> FOR <program> [LIBRARY_DIRS <dir>...] [PROGRAM_DIRS <dir>...]
#                       [SUBSYSTEM console|windows] [DLL_CHECK ERROR|WARN|OFF])
# for an executable target of the project, which moves into .libs where the launcher takes its
# place, and whose DLLs the build checks once it links, or
#   quenlo_add_launcher(<launcher> VALUES <values file>)
# for a program that a values file describes. The same in this project, in a project that pulls
# it in with add_subdirectory or FetchContent, and in one that finds the installed package with
# find_package(quenlo). Everything else here is internal (_quenlo_*).
#
# Whoever includes this file first records, as global properties, the version that the launchers
# report (quenlo_version) and the wrapper script's template (quenlo_script_template); the
# object libraries of the launcher's code are the targets quenlo::main, quenlo::loader,
# quenlo::support, quenlo::platform, quenlo::start (the entry) and, on Windows,
# quenlo::code_page.
set_property(GLOBAL PROPERTY quenlo_module_dir "${CMAKE_CURRENT_LIST_DIR}")
include("${CMAKE_CURRENT_LIST_DIR}/launcher_values.cmake")

# The C runtime that the C++ compiler builds against, into `out`: "ucrt" (ucrtbase.dll) or
# "msvcrt" on Windows, "" elsewhere. Launchers of the one cannot be linked with code of the other.
function(_quenlo_toolchain_crt out)
  set(crt "")
  if(WIN32)
    include(CheckCXXSourceCompiles)
    check_cxx_source_compiles("#include <cstdio>\n#ifndef _UCRT\n#error msvcrt\n#endif\nint main() {}"
                              _QUENLO_TOOLCHAIN_UCRT)
    set(crt msvcrt)
    if(_QUENLO_TOOLCHAIN_UCRT)
      set(crt ucrt)
    endif()
  endif()
  set(${out} "${crt}" PARENT_SCOPE)
endfunction()

# Builds `target`, of a launcher's code or values, for size: a launch is a process start and
# little else. On Windows -Oz, no compiler's name in the image, and data aligned as the ABI asks
# rather than for vector loads that a launcher does not make. Functions are not given
# sections of their own: on x86-64 Windows the unwind tables hold on to every function, so the
# link could drop none of them, and each section would pad its function to 16 bytes. The small
# code model reaches data directly rather than through a pointer to it: a launcher is a single
# image, and anything that had to be reached otherwise would need a pseudo-relocation, which the
# launcher's own start refuses (start_windows.cc).
function(_quenlo_build_for_size target)
  if(NOT WIN32)
    target_compile_options(${target} PRIVATE
                           $<$<AND:$<COMPILE_LANGUAGE:CXX>,$<NOT:$<CONFIG:Debug>>>:-Os>)
    return()
  endif()
  target_compile_options(${target} PRIVATE
                         $<$<AND:$<COMPILE_LANGUAGE:CXX>,$<NOT:$<CONFIG:Debug>>>:-Oz>
                         $<$<COMPILE_LANGUAGE:CXX>:-fno-ident>
                         $<$<COMPILE_LANG_AND_ID:CXX,GNU>:-malign-data=abi>)
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    target_compile_options(${target} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:-mcmodel=small>)
  else()
    # No DWARF unwind tables on 32-bit: Windows unwinds x86 code by its frames, a launcher throws
    # no exception, and without the start-up code that registers them nothing would read them.
    target_compile_options(${target} PRIVATE
                           $<$<COMPILE_LANGUAGE:CXX>:-fno-exceptions -fno-asynchronous-unwind-tables>)
  endif()
endfunction()

# A launcher loads nothing but itself: linked statically, as every program of the Windows build
# is (a launch on the host costs a tenth less time), but where the sanitizers need their shared
# runtime; on Windows without a link time in its header, so that two builds of one commit are
# byte-identical.
function(_quenlo_link_as_launchers_are target)
  if(WIN32)
    target_link_options(${target} PRIVATE -static -Wl,--no-insert-timestamp)
  elseif(NOT QUENLO_SANITIZE)
    target_link_options(${target} PRIVATE -static)
  endif()
endfunction()

# The objects of the launcher's code, in one order whatever the generator: the generators put a
# target's own sources and those of the libraries it links in different orders, and the order of
# the objects is the order of the bytes.
function(_quenlo_launcher_objects out)
  set(objects "")
  foreach(library main loader support platform start code_page)
    if(TARGET quenlo::${library})
      list(APPEND objects $<TARGET_OBJECTS:quenlo::${library}>)
    endif()
  endforeach()
  set(${out} ${objects} PARENT_SCOPE)
endfunction()

# The modules that make a launcher's values into what the build makes of them, into `out`: what
# the steps of the build that run them depend on.
function(_quenlo_values_modules out)
  get_property(module_dir GLOBAL PROPERTY quenlo_module_dir)
  set(modules "")
  foreach(module build_launcher_values launcher_values launcher_fields launcher_checks values_file
                 wrapper_script packed_text launcher_encodings)
    list(APPEND modules "${module_dir}/${module}.cmake")
  endforeach()
  set(${out} "${modules}" PARENT_SCOPE)
endfunction()

# Reads and checks the values file of the launcher `name` (empty: named like the file) and writes
# its checked values and wrapper script into `generated`, now, as the configure step runs; the
# build packs them into C++. A broken one gives the file, the field and the problem in `error`. A
# change to any file that was read runs the configure step again.
function(_quenlo_generate_launcher_values error name values_file generated)
  _quenlo_values_of_file("${values_file}" "${name}" values_)
  _quenlo_take_refusal(refused)
  set(${error} "${refused}" PARENT_SCOPE)
  if(NOT refused STREQUAL "")
    return()
  endif()
  get_property(version GLOBAL PROPERTY quenlo_version)
  get_property(template GLOBAL PROPERTY quenlo_script_template)
  file(MAKE_DIRECTORY "${generated}")
  _quenlo_write_values(values_ "${generated}" "${version}" "${template}")
  foreach(file IN ITEMS "${values_read_values_file}" "${values_read_folder_defaults}" "${template}")
    if(NOT file STREQUAL "")
      string(REPLACE ";" "\\;" file "${file}")
      set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${file}")
    endif()
  endforeach()
endfunction()

# `cmake --install --strip` writes the time of day into the PE header of what it strips. Run at
# the end of the directory that made the launcher `name`, after its install rules: each installed
# copy of the launcher is stripped again from the build's, keeping the link time of 0.
function(_quenlo_keep_link_time name)
  install(CODE "
    if(CMAKE_INSTALL_DO_STRIP)
      foreach(installed IN LISTS CMAKE_INSTALL_MANIFEST_FILES)
        cmake_path(GET installed FILENAME file_name)
        if(file_name STREQUAL [==[$<TARGET_FILE_NAME:${name}>]==])
          execute_process(COMMAND [==[${CMAKE_STRIP}]==] --preserve-dates -o \"\${installed}\"
                                  [==[$<TARGET_FILE:${name}>]==] COMMAND_ERROR_IS_FATAL ANY)
        endif()
      endforeach()
    endif()")
endfunction()

# The executable `name` of the launcher's code and the objects of `values` (an object library),
# linked as a launcher; a GUI program when `subsystem` is "windows".
function(_quenlo_add_launcher_executable name values subsystem)
  _quenlo_launcher_objects(objects)
  # The values after the code's: a launcher has no source of its own.
  add_executable(${name} ${objects} $<TARGET_OBJECTS:${values}>)
  set_target_properties(${name} PROPERTIES LINKER_LANGUAGE CXX)
  _quenlo_link_as_launchers_are(${name})
  if(subsystem STREQUAL "windows")
    # A GUI program: Windows opens no console for it, and cmd.exe does not wait for it.
    set_target_properties(${name} PROPERTIES WIN32_EXECUTABLE TRUE)
  endif()
  _quenlo_build_for_size(${values})
  if(WIN32)
    # Unused sections go; the marker and the relocation anchor, which nothing reads, stay. The
    # launcher starts at an entry point of its own, without mingw-w64's start-up code
    # (start_windows.cc says why of both). The names are decorated on 32-bit.
    set(decoration "")
    if(CMAKE_SIZEOF_VOID_P EQUAL 4)
      set(decoration _)
    endif()
    target_link_options(${name} PRIVATE -nostartfiles -Wl,-e,${decoration}launcher_start
                        -Wl,--gc-sections -Wl,-u,${decoration}wrapper_marker
                        -Wl,-u,${decoration}relocation_anchor)
  endif()
endfunction()

# The executable of the launcher `name` from its values, `source` (launcher_values.cc), which a
# custom command writes; a GUI program when `subsystem` is "windows"; `script` its wrapper script.
function(_quenlo_add_launcher_target name source subsystem script)
  add_library(_quenlo_values_${name} OBJECT "${source}")
  _quenlo_add_launcher_executable(${name} _quenlo_values_${name} ${subsystem})
  # For install(PROGRAMS $<TARGET_PROPERTY:<name>,QUENLO_WRAPPER_SCRIPT> ...).
  set_target_properties(${name} PROPERTIES QUENLO_WRAPPER_SCRIPT "${script}")
  if(WIN32 AND CMAKE_STRIP)
    # A deferred call reads its arguments when it runs: the name goes in now.
    cmake_language(EVAL CODE "cmake_language(DEFER DIRECTORY [==[${CMAKE_CURRENT_SOURCE_DIR}]==]
                                             CALL _quenlo_keep_link_time [==[${name}]==])")
  endif()
endfunction()

# The template launchers of this build, quenlo-template (console) and quenlo-template-gui: the
# launcher's code with template_values.cc, which reads a launcher's values from its own file where
# its headers say that the image ends (file_layout.cc, which no compiled launcher carries), and
# the constants; each stripped into `folder` (without a link time), whence make-launcher.cmake
# copies it and appends a launcher's values. `source` is this project's source folder.
function(_quenlo_add_templates folder source)
  get_property(version GLOBAL PROPERTY quenlo_version)
  get_property(module_dir GLOBAL PROPERTY quenlo_module_dir)
  set(constants "${CMAKE_CURRENT_BINARY_DIR}/template/launcher_constants.cc")
  _quenlo_values_modules(modules)
  add_custom_command(OUTPUT "${constants}"
                     COMMAND "${CMAKE_COMMAND}" "-DVERSION=${version}"
                             "-DTEMPLATE_SOURCE=${constants}"
                             -P "${module_dir}/build_launcher_values.cmake"
                     DEPENDS ${modules}
                     COMMENT "Writing the constants of the template launchers" VERBATIM)
  add_library(_quenlo_template_values OBJECT "${source}/launcher/template_values.cc"
                                             "${source}/loader/file_layout.cc" "${constants}")
  target_link_libraries(_quenlo_template_values PRIVATE quenlo::loader)
  file(MAKE_DIRECTORY "${folder}")
  set(names quenlo-template quenlo-template-gui)
  set(subsystems console windows)
  foreach(name subsystem IN ZIP_LISTS names subsystems)
    _quenlo_add_launcher_executable(${name} _quenlo_template_values ${subsystem})
    set(stripped "${folder}/${name}${CMAKE_EXECUTABLE_SUFFIX}")
    if(CMAKE_STRIP)
      add_custom_command(TARGET ${name} POST_BUILD
                         COMMAND "${CMAKE_STRIP}" --preserve-dates -o "${stripped}"
                                 "$<TARGET_FILE:${name}>" VERBATIM)
    else()
      add_custom_command(TARGET ${name} POST_BUILD
                         COMMAND "${CMAKE_COMMAND}" -E copy "$<TARGET_FILE:${name}>" "${stripped}"
                         VERBATIM)
    endif()
  endforeach()
endfunction()

# The template launcher of the package (quenloConfig.cmake records where they are) for a launcher
# of `subsystem`, console or windows, into `out`.
function(_quenlo_template_of out subsystem)
  get_property(templates GLOBAL PROPERTY quenlo_templates)
  get_property(suffix GLOBAL PROPERTY quenlo_templates_suffix)
  set(name quenlo-template)
  if(subsystem STREQUAL "windows")
    set(name quenlo-template-gui)
  endif()
  set(${out} "${templates}/${name}${suffix}" PARENT_SCOPE)
endfunction()

# The launcher `name` of the values file that _quenlo_generate_launcher_values checked into
# `generated`, made by the build from the package's template launcher, as make-launcher.cmake
# makes one: a custom target `name` that writes <name> (.exe for a Windows template) and its
# wrapper script beside it, where an executable of this directory would go.
function(_quenlo_make_launcher_of_values name generated)
  get_property(make_launcher GLOBAL PROPERTY quenlo_make_launcher)
  get_property(suffix GLOBAL PROPERTY quenlo_templates_suffix)
  file(READ "${generated}/launcher_values.json" json)
  string(JSON subsystem GET "${json}" subsystem)
  _quenlo_template_of(template ${subsystem})
  set(folder "${CMAKE_CURRENT_BINARY_DIR}")
  if(CMAKE_RUNTIME_OUTPUT_DIRECTORY)
    set(folder "${CMAKE_RUNTIME_OUTPUT_DIRECTORY}")
  endif()
  set(output "${folder}/${name}${suffix}")
  add_custom_command(OUTPUT "${output}" BYPRODUCTS "${folder}/${name}.sh"
                     COMMAND "${CMAKE_COMMAND}" "-DGENERATED=${generated}" "-DOUTPUT=${output}"
                             -P "${make_launcher}"
                     DEPENDS "${generated}/launcher_values.json" "${generated}/wrapper-script.sh"
                             "${template}" "${make_launcher}"
                     COMMENT "Making the launcher ${name} from the template" VERBATIM)
  add_custom_target(${name} ALL DEPENDS "${output}")
  # For install(PROGRAMS $<TARGET_PROPERTY:<name>,QUENLO_LAUNCHER> ...), and its script.
  set_target_properties(${name} PROPERTIES QUENLO_LAUNCHER "${output}"
                        QUENLO_WRAPPER_SCRIPT "${generated}/wrapper-script.sh")
endfunction()

# The launcher `name` of the values file that _quenlo_generate_launcher_values checked into
# `generated`: the build packs its values when they or the packer change.
function(_quenlo_add_launcher_of_values name generated)
  get_property(module_dir GLOBAL PROPERTY quenlo_module_dir)
  _quenlo_values_modules(modules)
  add_custom_command(OUTPUT "${generated}/launcher_values.cc"
                     COMMAND "${CMAKE_COMMAND}" "-DPACK=${generated}"
                             -P "${module_dir}/build_launcher_values.cmake"
                     DEPENDS "${generated}/launcher_values.json" "${generated}/wrapper-script.sh"
                             ${modules}
                     COMMENT "Packing the values of the launcher ${name}" VERBATIM)
  file(READ "${generated}/launcher_values.json" json)
  string(JSON subsystem GET "${json}" subsystem)
  _quenlo_add_launcher_target(${name} "${generated}/launcher_values.cc" ${subsystem}
                              "${generated}/wrapper-script.sh")
endfunction()

# The keywords of quenlo_add_launcher(... FOR ...) that give fields, as the table of fields
# names them, into the caller's `single` (those of one value) and `multiple` (directory lists).
function(_quenlo_for_keywords single multiple)
  _quenlo_field_table()
  set(one "")
  set(many "")
  foreach(field IN LISTS _quenlo_fields)
    list(GET _quenlo_field_${field} 1 check)
    list(GET _quenlo_field_${field} 2 keyword)
    if(keyword STREQUAL "-")
    elseif(check STREQUAL "directories")
      list(APPEND many ${keyword})
    else()
      list(APPEND one ${keyword})
    endif()
  endforeach()
  set(${single} "${one}" PARENT_SCOPE)
  set(${multiple} "${many}" PARENT_SCOPE)
endfunction()

# The values of a launcher for `program` as a values file that sets them, into `out`, for
# _quenlo_values_of_call: each field of a keyword as the caller's arg_<KEYWORD> gives it (each
# entry a bracket argument, which keeps every byte), with generator expressions unless
# `literal`, which leaves out every entry that holds one and the values that only the build knows.
function(_quenlo_values_of_program out program literal)
  _quenlo_field_table()
  set(text "# Written by quenlo_add_launcher for ${program}.\n")
  foreach(field IN LISTS _quenlo_fields)
    list(GET _quenlo_field_${field} 2 keyword)
    if(keyword STREQUAL "-")
      continue()
    endif()
    # None at all is an empty value, not a field left out.
    set(arguments "")
    foreach(entry IN LISTS arg_${keyword})
      if(NOT (literal AND entry MATCHES "\\$<"))
        string(APPEND arguments " [====[${entry}]====]")
      endif()
    endforeach()
    if(arguments STREQUAL "")
      set(arguments " \"\"")
    endif()
    string(APPEND text "set(${field}${arguments})\n")
  endforeach()
  if(NOT literal)
    # The DLLs that CMake knows the program needs, whose directories go first.
    string(APPEND text "set(target_program_file [====[$<TARGET_FILE_NAME:${program}>]====])\n"
           "set(source_label [====[./.libs/qn-$<TARGET_FILE_BASE_NAME:${program}>.cc]====])\n"
           "set(runtime_dlls [====[$<TARGET_RUNTIME_DLLS:${program}>]====])\n")
  endif()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# The file name of the executable `program` in the configuration `configuration` (upper case;
# empty for none), as CMake names it, into `out`: its runtime or plain output name, its postfix,
# its suffix. "tool" with RELEASE_POSTFIX "-r" -> "tool-r.exe".
function(_quenlo_program_file_name out program configuration)
  set(properties RUNTIME_OUTPUT_NAME OUTPUT_NAME)
  if(NOT configuration STREQUAL "")
    set(properties RUNTIME_OUTPUT_NAME_${configuration} RUNTIME_OUTPUT_NAME
                   OUTPUT_NAME_${configuration} OUTPUT_NAME)
  endif()
  set(base "${program}")
  foreach(property IN LISTS properties)
    get_target_property(value ${program} ${property})
    if(value)
      set(base "${value}")
      break()
    endif()
  endforeach()
  if(NOT configuration STREQUAL "")
    get_target_property(postfix ${program} ${configuration}_POSTFIX)
    if(postfix)
      string(APPEND base "${postfix}")
    endif()
  endif()
  get_target_property(prefix ${program} PREFIX)
  get_target_property(suffix ${program} SUFFIX)
  if(NOT prefix)
    set(prefix "")
  endif()
  if(NOT suffix)
    set(suffix "${CMAKE_EXECUTABLE_SUFFIX}")
  endif()
  set(${out} "${prefix}${base}${suffix}" PARENT_SCOPE)
endfunction()

# Moves the program's file into .libs beneath the folder where it would have been built, and
# puts the launcher target, if `launcher` names one, there under its file name: the directory of
# every configuration, whatever the generator, and the name with its postfix, if it has one. Into
# `out`, that place beside .libs under the program's file name: one path, or with a multi-config
# generator one for each configuration, $<$<CONFIG:Debug>:...>$<$<CONFIG:Release>:...>, as a
# custom command's OUTPUT may name it (the program's own file name is no such expression).
function(_quenlo_take_programs_place launcher program out)
  get_target_property(directory ${program} RUNTIME_OUTPUT_DIRECTORY)
  if(NOT directory)
    get_target_property(directory ${program} BINARY_DIR)
  endif()
  get_property(multi_config GLOBAL PROPERTY GENERATOR_IS_MULTI_CONFIG)
  if(multi_config AND NOT directory MATCHES "\\$<")
    # The generator's folder of each configuration, which it would add to the program's.
    string(APPEND directory "/$<CONFIG>")
  endif()
  # A launcher starts <name>.exe, also on the host.
  get_target_property(suffix ${program} SUFFIX)
  if(NOT suffix AND NOT CMAKE_EXECUTABLE_SUFFIX MATCHES "^\\.[Ee][Xx][Ee]$")
    set_target_properties(${program} PROPERTIES SUFFIX .exe)
  endif()
  set_target_properties(${program} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${directory}/.libs")
  if(launcher)
    set_target_properties(${launcher} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${directory}"
                          OUTPUT_NAME "$<TARGET_FILE_BASE_NAME:${program}>" PREFIX "")
  endif()
  _quenlo_program_file_name(file_name ${program} "")
  set(place "${directory}/${file_name}")
  set(places "")
  set(configurations ${CMAKE_CONFIGURATION_TYPES} ${CMAKE_BUILD_TYPE})
  foreach(configuration IN LISTS configurations)
    set(spelled "${configuration}")
    string(TOUPPER "${configuration}" configuration)
    get_target_property(own ${program} RUNTIME_OUTPUT_DIRECTORY_${configuration})
    if(own)
      set_target_properties(${program} PROPERTIES
                            RUNTIME_OUTPUT_DIRECTORY_${configuration} "${own}/.libs")
    else()
      set(own "${directory}")
    endif()
    if(launcher)
      # The base name holds the program's postfix already.
      set_target_properties(${launcher} PROPERTIES
                            RUNTIME_OUTPUT_DIRECTORY_${configuration} "${own}"
                            ${configuration}_POSTFIX "")
    endif()
    _quenlo_program_file_name(file_name ${program} "${configuration}")
    string(APPEND places "$<$<CONFIG:${spelled}>:${own}/${file_name}>")
    if(NOT multi_config)
      set(place "${own}/${file_name}")
    endif()
  endforeach()
  if(multi_config)
    set(place "${places}")
  endif()
  set(${out} "${place}" PARENT_SCOPE)
endfunction()

# The folders where a mingw-w64 toolchain keeps its own DLLs (libstdc++-6, libgcc_s_seh-1 or
# libgcc_s_dw2-1, libwinpthread-1), which its programs import unless linked with -static-libgcc
# and -static-libstdc++, as its C++ compiler (or C, in a project without C++) names them, into
# `out`; none for another compiler, or when QUENLO_TOOLCHAIN_DLL_DIRS is off. The compiler is
# asked once a build tree, and again when it changes: a run of it costs milliseconds.
function(_quenlo_toolchain_dll_dirs out)
  set(${out} "" PARENT_SCOPE)
  if(DEFINED QUENLO_TOOLCHAIN_DLL_DIRS AND NOT QUENLO_TOOLCHAIN_DLL_DIRS)
    return()
  endif()
  get_property(languages GLOBAL PROPERTY ENABLED_LANGUAGES)
  set(compiler "")
  foreach(language C CXX)
    if(WIN32 AND language IN_LIST languages AND
       (CMAKE_${language}_COMPILER_ID STREQUAL "GNU" OR
        CMAKE_${language}_COMPILER_FRONTEND_VARIANT STREQUAL "GNU"))
      set(compiler "${CMAKE_${language}_COMPILER}" ${CMAKE_${language}_COMPILER_ARG1})
    endif()
  endforeach()
  if(compiler STREQUAL "")
    return()
  endif()
  if("${_QUENLO_TOOLCHAIN_DLL_DIRS_OF}" STREQUAL "${compiler}")
    set(${out} "${_QUENLO_TOOLCHAIN_DLL_DIRS}" PARENT_SCOPE)
    return()
  endif()
  set(libgcc libgcc_s_seh-1)
  if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    set(libgcc libgcc_s_dw2-1)
  endif()
  set(folders "")
  foreach(dll libstdc++-6 ${libgcc} libwinpthread-1)
    # The compiler gives the file where it finds it, and the name alone where it does not.
    execute_process(COMMAND ${compiler} "-print-file-name=${dll}.dll"
                    OUTPUT_VARIABLE file OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    if(IS_ABSOLUTE "${file}" AND EXISTS "${file}")
      cmake_path(GET file PARENT_PATH folder)
      cmake_path(NORMAL_PATH folder)
      string(REGEX REPLACE "(.)/$" "\\1" folder "${folder}")
      list(APPEND folders "${folder}")
    endif()
  endforeach()
  list(REMOVE_DUPLICATES folders)
  set(_QUENLO_TOOLCHAIN_DLL_DIRS_OF "${compiler}" CACHE INTERNAL "The compiler that gave them")
  set(_QUENLO_TOOLCHAIN_DLL_DIRS "${folders}" CACHE INTERNAL
      "The folders of the toolchain's own DLLs")
  set(${out} "${folders}" PARENT_SCOPE)
endfunction()

# Has what CMake runs of the program `program` by its target name start the launcher `name` in
# its place, `launcher_suffix` the launcher's suffix, `command` what a COMMAND names it by: add_test(NAME t COMMAND <program>), and
# add_custom_command(... COMMAND <program>) of a cross build, give the program's file in .libs to
# the program's emulator (CROSSCOMPILING_EMULATOR), which is now a script that starts the launcher
# beside .libs, through the emulator that the program had, if any. Where CMake would not start
# the emulator, or the host has no POSIX shell for it, a message says what to write.
function(_quenlo_run_through_launcher name program launcher_suffix command folder)
  set(call "quenlo_add_launcher(${name} FOR ${program})")
  # The program depends on its launcher: both are built before such a command runs.
  set(write "write COMMAND ${command} in its place, and DEPENDS ${program} in a custom command")
  set(script "${folder}/run-through-launcher.sh")
  if(NOT CMAKE_HOST_UNIX OR script MATCHES ";")
    message(STATUS "${call}: add_test() and add_custom_command() that name ${program} start its \
file in .libs, not its launcher, on this host; to start the launcher, ${write}")
    return()
  endif()
  if(NOT CMAKE_CROSSCOMPILING)
    set(also "")
    if(CMAKE_VERSION VERSION_GREATER_EQUAL 3.28)
      set(also ", nor does add_test() where policy CMP0158 is NEW")
    endif()
    message(STATUS "${call}: add_custom_command(... COMMAND ${program}) does not start its \
launcher when the build is not cross-compiling${also}; to start the launcher, ${write}")
  endif()
  get_target_property(emulator ${program} CROSSCOMPILING_EMULATOR)
  set(words "")
  if(emulator)
    foreach(word IN LISTS emulator)
      string(REPLACE "'" "'\\''" word "${word}")
      string(APPEND words "'${word}' ")
    endforeach()
  endif()
  get_target_property(suffix ${program} SUFFIX)
  if(NOT suffix)
    set(suffix "${CMAKE_EXECUTABLE_SUFFIX}")
  endif()
  file(CONFIGURE OUTPUT "${script}" @ONLY CONTENT [==[#!/bin/sh
# Written by quenlo_add_launcher(@name@ FOR @program@): CMake starts this with the program's file
# in .libs and the command's arguments; it starts the launcher in the program's place with them.
program=$1
shift
folder=${program%/*}
file=${program##*/}
exec @words@"$folder/../${file%'@suffix@'}@launcher_suffix@" "$@"
]==])
  set_target_properties(${program} PROPERTIES CROSSCOMPILING_EMULATOR "/bin/sh;${script}")
endfunction()

# The lines of the holders file of the DLL check for the directory `directory` and those beneath
# it, into `out`: for each shared library or module that a directory builds, or imports with a
# file, its file name, a tab, and what holds it where. Each line's names come from generator
# expressions, for file(GENERATE).
function(_quenlo_dll_holders_of directory out)
  set(lines "")
  get_property(built DIRECTORY "${directory}" PROPERTY BUILDSYSTEM_TARGETS)
  get_property(imported DIRECTORY "${directory}" PROPERTY IMPORTED_TARGETS)
  foreach(target IN LISTS built imported)
    get_target_property(type ${target} TYPE)
    if(NOT type MATCHES "^(SHARED|MODULE)_LIBRARY$")
      continue()
    endif()
    set(how "the target ${target} builds it")
    if(target IN_LIST imported)
      # An imported library of no file (an import library alone) holds no DLL to name.
      get_target_property(configurations ${target} IMPORTED_CONFIGURATIONS)
      set(located FALSE)
      foreach(suffix "" ${configurations})
        if(NOT suffix STREQUAL "")
          string(TOUPPER "_${suffix}" suffix)
        endif()
        get_target_property(location ${target} IMPORTED_LOCATION${suffix})
        if(location)
          set(located TRUE)
        endif()
      endforeach()
      if(NOT located)
        continue()
      endif()
      set(how "the imported target ${target} holds it")
    endif()
    string(APPEND lines "$<TARGET_FILE_NAME:${target}>\t${how} in $<TARGET_FILE_DIR:${target}>: \
add that folder to LIBRARY_DIRS\n")
  endforeach()
  get_property(subdirectories DIRECTORY "${directory}" PROPERTY SUBDIRECTORIES)
  # Made relative before the list is split: a folder whose path holds ";" stays one.
  string(REPLACE "${directory}/" "" subdirectories "${subdirectories}")
  foreach(subdirectory IN LISTS subdirectories)
    if(NOT IS_ABSOLUTE "${subdirectory}")
      set(subdirectory "${directory}/${subdirectory}")
    endif()
    _quenlo_dll_holders_of("${subdirectory}" more)
    string(APPEND lines "${more}")
  endforeach()
  set(${out} "${lines}" PARENT_SCOPE)
endfunction()

# Writes the holders file of the DLL check, at the end of the top directory, when every target
# of the project is known.
function(_quenlo_write_dll_holders file)
  _quenlo_dll_holders_of("${CMAKE_SOURCE_DIR}" lines)
  file(GENERATE OUTPUT "${file}" CONTENT "${lines}")
endfunction()

# The DLL check of `program`, whose launcher `name` has its values in `generated`: once the
# program links (a build of all), the check walks what it loads from the launcher's directories,
# and the build fails (or warns) with one message that names each DLL that will not load, its
# importers, and the target of the whole project (the top directory's, as a user's build is one)
# that holds a DLL of that name. DLL_CHECK of the call, else QUENLO_DLL_CHECK, chooses: ERROR (the default),
# WARN or OFF. A refusal goes into `error`.
function(_quenlo_add_dll_check error name program generated)
  set(${error} "" PARENT_SCOPE)
  set(mode ERROR)
  if(DEFINED QUENLO_DLL_CHECK)
    set(mode "${QUENLO_DLL_CHECK}")
  endif()
  if(DEFINED arg_DLL_CHECK)
    set(mode "${arg_DLL_CHECK}")
  endif()
  string(TOUPPER "${mode}" mode)
  if(NOT mode MATCHES "^(ERROR|WARN|OFF)$")
    set(${error} "quenlo_add_launcher(${name} FOR ${program}): the DLL check is '${mode}' (by \
DLL_CHECK or QUENLO_DLL_CHECK); write ERROR, WARN or OFF" PARENT_SCOPE)
    return()
  endif()
  get_property(checker GLOBAL PROPERTY quenlo_dll_check)
  # A launcher starts a Windows program, and a package may hold no check for this host.
  if(mode STREQUAL "OFF" OR NOT WIN32 OR NOT checker)
    return()
  endif()
  set(holders "${CMAKE_BINARY_DIR}/quenlo/dll-holders-$<CONFIG>.txt")
  get_property(deferred GLOBAL PROPERTY _quenlo_dll_holders_deferred)
  if(NOT deferred)
    set_property(GLOBAL PROPERTY _quenlo_dll_holders_deferred TRUE)
    string(REPLACE "]==]" "]==]]==][==[" quoted "${holders}")
    cmake_language(EVAL CODE "cmake_language(DEFER DIRECTORY [==[${CMAKE_SOURCE_DIR}]==]
                                             CALL _quenlo_write_dll_holders [==[${quoted}]==])")
  endif()
  set(options "")
  if(mode STREQUAL "WARN")
    list(APPEND options --warn)
  endif()
  get_property(system_dlls GLOBAL PROPERTY quenlo_system_dlls)
  if(NOT CMAKE_HOST_WIN32)
    # No system directory of Windows here: the list of its DLLs stands in for it.
    string(REPLACE ";" "\\;" system_dlls "${system_dlls}")
    list(APPEND options --system-dlls "${system_dlls}")
  endif()
  # A step of the caller's directory, which need not be the program's, as a POST_BUILD step would
  # have to be: run when the program or what the check reads changes, and again after a failure,
  # which leaves no stamp.
  set(stamp "${generated}/dll-check.stamp")
  add_custom_command(OUTPUT "${stamp}"
                     COMMAND "${checker}" ${options}
                             --dir-list "${generated}/dll-check-dirs.txt"
                             --launcher-dir "$<PATH:GET_PARENT_PATH,$<TARGET_FILE_DIR:${program}>>"
                             --holders "${holders}" --stamp "${stamp}" "$<TARGET_FILE:${program}>"
                     DEPENDS ${program} "${holders}" "${generated}/dll-check-dirs.txt"
                     COMMENT "Checking the DLLs of ${program} from its launcher's directories"
                     VERBATIM)
  add_custom_target(_quenlo_dll_check_${name} ALL DEPENDS "${stamp}")
  get_property(dependency GLOBAL PROPERTY quenlo_dll_check_dependency)
  if(dependency AND TARGET ${dependency})
    add_dependencies(_quenlo_dll_check_${name} ${dependency})
  endif()
endfunction()

# The launcher `name` for the executable target `program` of the project (quenlo_add_launcher's
# FOR form, whose arguments are in arg_*). Its directories are checked now as far as they are
# known, and again by the build, once generator expressions have given them; a refusal goes into
# `error`.
function(_quenlo_add_launcher_for error name program)
  set(call "quenlo_add_launcher(${name} FOR ${program})")
  set(${error} "" PARENT_SCOPE)
  if(NOT TARGET ${program})
    set(${error} "${call}: there is no target ${program}; name an executable that \
add_executable() made before this call" PARENT_SCOPE)
    return()
  endif()
  get_target_property(aliased ${program} ALIASED_TARGET)
  if(aliased)
    set(program ${aliased})
  endif()
  get_target_property(type ${program} TYPE)
  get_target_property(imported ${program} IMPORTED)
  if(NOT type STREQUAL "EXECUTABLE" OR imported)
    set(${error} "${call}: ${program} is no executable that this project builds" PARENT_SCOPE)
    return()
  endif()
  if("${arg_SUBSYSTEM}" STREQUAL "")
    # The program's own: a GUI program gets a GUI launcher.
    set(arg_SUBSYSTEM console)
    get_target_property(gui ${program} WIN32_EXECUTABLE)
    if(gui)
      set(arg_SUBSYSTEM windows)
    endif()
  endif()
  set(subsystem ${arg_SUBSYSTEM})
  # After the caller's directories: theirs are searched first.
  _quenlo_toolchain_dll_dirs(toolchain_dirs)
  foreach(folder IN LISTS toolchain_dirs)
    if(NOT folder IN_LIST arg_LIBRARY_DIRS)
      list(APPEND arg_LIBRARY_DIRS "${folder}")
    endif()
  endforeach()
  set(generated "${CMAKE_CURRENT_BINARY_DIR}/generated/${name}")
  _quenlo_values_of_program(values ${program} TRUE)
  file(WRITE "${generated}/known-values.cmake" "${values}")
  _quenlo_values_of_call("${generated}/known-values.cmake" "${name}" "${call}" values_)
  _quenlo_take_refusal(refused)
  if(NOT refused STREQUAL "")
    set(${error} "${refused}" PARENT_SCOPE)
    return()
  endif()

  get_property(multi_config GLOBAL PROPERTY GENERATOR_IS_MULTI_CONFIG)
  if(multi_config)
    string(APPEND generated "/$<CONFIG>")
  endif()
  _quenlo_values_of_program(values ${program} FALSE)
  file(GENERATE OUTPUT "${generated}/values.cmake" CONTENT "${values}")
  get_property(module_dir GLOBAL PROPERTY quenlo_module_dir)
  _quenlo_values_modules(modules)
  get_property(version GLOBAL PROPERTY quenlo_version)
  get_property(template GLOBAL PROPERTY quenlo_script_template)
  set(arguments "")
  foreach(definition "CALL=${call}" "NAME=${name}" "VALUES_OF_CALL=${generated}/values.cmake"
                     "VERSION=${version}" "TEMPLATE=${template}" "OUTPUT_DIR=${generated}")
    string(REPLACE ";" "\\;" definition "${definition}")
    list(APPEND arguments "-D${definition}")
  endforeach()
  get_property(templates GLOBAL PROPERTY quenlo_templates)
  if(templates)
    if(NOT WIN32)
      set(${error} "${call}: ${program} is a program for ${CMAKE_SYSTEM_NAME}, and a launcher \
starts a Windows program" PARENT_SCOPE)
      return()
    endif()
    # Made from the template in the program's place before the program is linked, as a compiled
    # launcher is: by a custom command of the caller's directory, which need not be the
    # program's, and again whenever the launcher's file is gone.
    _quenlo_template_of(launcher_template ${subsystem})
    _quenlo_take_programs_place("" ${program} launcher)
    set(script "$<TARGET_FILE_DIR:${program}>/$<TARGET_FILE_BASE_NAME:${program}>.sh")
    add_custom_command(OUTPUT "${launcher}" BYPRODUCTS "${generated}/dll-check-dirs.txt"
                       COMMAND "${CMAKE_COMMAND}" ${arguments} "-DLAUNCHER=${launcher}"
                               "-DLAUNCHER_TEMPLATE=${launcher_template}" "-DSCRIPT=${script}"
                               -P "${module_dir}/build_launcher_values.cmake"
                       DEPENDS "${generated}/values.cmake" "${template}" "${launcher_template}"
                               ${modules}
                       COMMENT "Making the launcher ${name} from the template" VERBATIM)
    add_custom_target(${name} DEPENDS "${launcher}")
    add_dependencies(${program} ${name})
    set_target_properties(${name} PROPERTIES QUENLO_WRAPPER_SCRIPT "${generated}/wrapper-script.sh"
                          QUENLO_LAUNCHER "${launcher}")
    _quenlo_run_through_launcher(${name} ${program} "${CMAKE_EXECUTABLE_SUFFIX}" "${launcher}"
                                "${CMAKE_CURRENT_BINARY_DIR}/generated/${name}")
    _quenlo_add_dll_check(refused ${name} ${program} "${generated}")
    set(${error} "${refused}" PARENT_SCOPE)
    return()
  endif()
  add_custom_command(OUTPUT "${generated}/launcher_values.cc"
                     BYPRODUCTS "${generated}/launcher_values.json" "${generated}/wrapper-script.sh"
                                "${generated}/dll-check-dirs.txt"
                     COMMAND "${CMAKE_COMMAND}" ${arguments}
                             -P "${module_dir}/build_launcher_values.cmake"
                     DEPENDS "${generated}/values.cmake" "${template}" ${modules}
                     COMMENT "Checking and packing the values of the launcher ${name}" VERBATIM)
  _quenlo_add_launcher_target(${name} "${generated}/launcher_values.cc" ${subsystem}
                              "${generated}/wrapper-script.sh")
  _quenlo_take_programs_place(${name} ${program} launcher)
  # Building the program builds the launcher that stands in its place.
  add_dependencies(${program} ${name})
  # A COMMAND that names the launcher's target starts its file, and depends on it.
  _quenlo_run_through_launcher(${name} ${program} "${CMAKE_EXECUTABLE_SUFFIX}" ${name}
                                "${CMAKE_CURRENT_BINARY_DIR}/generated/${name}")
  _quenlo_add_dll_check(refused ${name} ${program} "${generated}")
  set(${error} "${refused}" PARENT_SCOPE)
endfunction()

function(quenlo_add_launcher name)
  _quenlo_for_keywords(single multiple)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "VALUES;FOR;DLL_CHECK;${single}" "${multiple}")
  set(usage "quenlo_add_launcher(<launcher> FOR <program> [LIBRARY_DIRS <dir>...] \
[PROGRAM_DIRS <dir>...] [SUBSYSTEM console|windows] [DLL_CHECK ERROR|WARN|OFF]) or quenlo_add_launcher(<launcher> VALUES \
<values file>)")
  set(given FALSE)  # a keyword of the FOR form; an empty list of directories is none
  foreach(keyword IN LISTS single multiple ITEMS DLL_CHECK)
    if(DEFINED arg_${keyword})
      set(given TRUE)
    endif()
  endforeach()
  set(missing FALSE)
  foreach(keyword VALUES FOR DLL_CHECK ${single})
    if(keyword IN_LIST arg_KEYWORDS_MISSING_VALUES)
      set(missing TRUE)
    endif()
  endforeach()
  if(arg_UNPARSED_ARGUMENTS OR missing OR
     (DEFINED arg_VALUES AND (DEFINED arg_FOR OR given)) OR
     (NOT DEFINED arg_VALUES AND NOT DEFINED arg_FOR))
    message(FATAL_ERROR "quenlo_add_launcher(${name} ...): unexpected arguments \
'${arg_UNPARSED_ARGUMENTS}', or not one of ${usage}")
  endif()
  if(TARGET ${name})
    message(FATAL_ERROR "quenlo_add_launcher(${name} ...): a target ${name} exists already; the \
launcher is a target of its own: for an executable ${name} of this project, \
quenlo_add_launcher(${name}-launcher FOR ${name}) puts it in the program's place")
  endif()
  set(generated ${CMAKE_CURRENT_BINARY_DIR}/generated/${name})
  if(DEFINED arg_FOR)
    _quenlo_add_launcher_for(refused ${name} ${arg_FOR})
  else()
    cmake_path(ABSOLUTE_PATH arg_VALUES BASE_DIRECTORY "${CMAKE_CURRENT_SOURCE_DIR}" NORMALIZE
               OUTPUT_VARIABLE values_file)
    _quenlo_generate_launcher_values(refused ${name} "${values_file}" "${generated}")
    get_property(templates GLOBAL PROPERTY quenlo_templates)
    if(refused STREQUAL "" AND templates)
      _quenlo_make_launcher_of_values(${name} "${generated}")
    elseif(refused STREQUAL "")
      _quenlo_add_launcher_of_values(${name} "${generated}")
    endif()
  endif()
  if(NOT refused STREQUAL "")
    message(FATAL_ERROR "${refused}")
  endif()
endfunction()
