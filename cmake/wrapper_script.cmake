# A launcher's wrapper script: the template with the launcher's values, its directories quoted
# for the shell.

# An entry of a directory list as the wrapper script puts it into PATH, in two parts: what the
# shell expands, "$thisdir/" for one relative to the script's own directory ("../lib" ->
# "$thisdir/../lib"), and the path's own text with "/" for every "\", a drive's in the form of
# MSYS2's and Git's shells ("C:\a" -> "/c/a").
function(_quenlo_script_directory expanded text entry)
  set(prefix "")
  string(REPLACE "\\" "/" entry "${entry}")
  if(entry MATCHES "^([A-Za-z]):(.*)$")
    string(TOLOWER "${CMAKE_MATCH_1}" drive)
    set(entry "/${drive}${CMAKE_MATCH_2}")
  elseif(entry MATCHES "^\\.\\.?/")
    set(prefix "$thisdir/")
  endif()
  set(${expanded} "${prefix}" PARENT_SCOPE)
  set(${text} "${entry}" PARENT_SCOPE)
endfunction()

# A directory list as the wrapper script's lines "PATH=<list>$PATH" (`bare`) and
# "PATH="<list>$PATH"" (`quoted`) hold it, into `out`: each entry followed by ":", written as it
# is where the shell would read it as it is, and else in single quotes (a "'" as '\''), so that
# blanks, quotes, & ( ) $ ` ! # and the rest stay what they are, under bash and dash alike. An
# empty list is nothing, not an empty entry, which the shell would take for the current directory.
function(_quenlo_script_list out form list)
  set(text "")
  foreach(entry IN LISTS list)
    _quenlo_script_directory(expanded path "${entry}")
    # Letters, digits, / . _ + , = - and bytes beyond ASCII need nothing: what is left of the
    # path without the first is bytes from 0x80 on, each a pair of hexadecimal digits of which
    # the first is 8 or more.
    string(REGEX REPLACE "[A-Za-z0-9/._+,=-]" "" unsafe "${path}")
    string(HEX "${unsafe}" unsafe)
    string(REGEX REPLACE "(..)" " \\1" unsafe "${unsafe}")
    if(NOT unsafe MATCHES " [0-7]")
      string(APPEND text "${expanded}${path}:")
    else()
      string(REPLACE "'" "'\\''" path "${path}")
      if(form STREQUAL "quoted")
        string(APPEND text "${expanded}\"'${path}'\":")
      else()
        string(APPEND text "${expanded}'${path}':")
      endif()
    endif()
  endforeach()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# The wrapper script of the checked values <prefix><field> of the caller, into `out`: the
# template `template` with each field in its form of the table (launcher_fields.cmake) and the
# constants of `version`, in one pass, so that no value is read as a placeholder.
function(_quenlo_wrapper_script out prefix version template)
  _quenlo_field_table()
  foreach(field IN LISTS _quenlo_fields)
    list(GET _quenlo_field_${field} 4 form)
    string(TOUPPER "${field}" placeholder)
    set(value "${${prefix}${field}}")
    if(form STREQUAL "text")
      set(${placeholder} "${value}")
    elseif(form STREQUAL "bare" OR form STREQUAL "quoted")
      _quenlo_script_list(${placeholder} ${form} "${value}")
    elseif(form STREQUAL "words")
      list(TRANSFORM value PREPEND " ")
      list(JOIN value "" ${placeholder})
    endif()
  endforeach()
  string(REGEX REPLACE "\\.[Ee][Xx][Ee]$" "" PROGRAM_NAME "${${prefix}target_program_file}")
  _quenlo_set_constants("${version}")
  set(VERSION "${version}")
  string(REGEX REPLACE "\n$" "" BANNER "${version_banner}")
  set(OPTION_PREFIX "${option_prefix}")
  set(DEBUG_OPTION "${debug_option}")
  set(DUMP_SCRIPT_OPTION "${dump_script_option}")
  set(SCRIPT_MAGIC "${script_magic}")
  file(READ "${template}" text)
  string(CONFIGURE "${text}" text @ONLY)
  set(${out} "${text}" PARENT_SCOPE)
endfunction()
