# Writes launcher_values.cc, the C++ definitions of a launcher's values, from what
# generate_launcher_values.cmake wrote into the same folder (launcher_values.json and
# wrapper-script.sh): the constants and the short values as they are, and the directory lists with
# the wrapper script packed into one text. The build runs it for each launcher, so that packing
# costs no time at configure and runs beside the compiler.
#   cmake -DOUTPUT_DIR=<dir> -P <this file>
cmake_minimum_required(VERSION 3.25)
include("${CMAKE_CURRENT_LIST_DIR}/launcher_values.cmake")

# The two hexadecimal digits of each byte: _quenlo_hex_<0..255>.
set(_quenlo_byte 0)
foreach(_quenlo_high 0 1 2 3 4 5 6 7 8 9 a b c d e f)
  foreach(_quenlo_low 0 1 2 3 4 5 6 7 8 9 a b c d e f)
    set(_quenlo_hex_${_quenlo_byte} "${_quenlo_high}${_quenlo_low}")
    math(EXPR _quenlo_byte "${_quenlo_byte} + 1")
  endforeach()
endforeach()

# Appends the bytes of the variable `run`, as many as the variable `count` says, to the variable
# `packed` as literal runs (launcher/packed_text.h), in hexadecimal.
macro(_quenlo_append_literals packed run count)
  string(HEX "${${run}}" _quenlo_run)
  set(_quenlo_count ${${count}})
  while(_quenlo_count GREATER 128)
    string(SUBSTRING "${_quenlo_run}" 0 256 _quenlo_piece)
    string(SUBSTRING "${_quenlo_run}" 256 -1 _quenlo_run)
    string(APPEND ${packed} "7f${_quenlo_piece}")
    math(EXPR _quenlo_count "${_quenlo_count} - 128")
  endwhile()
  math(EXPR _quenlo_count "${_quenlo_count} - 1")
  string(APPEND ${packed} "${_quenlo_hex_${_quenlo_count}}${_quenlo_run}")
endmacro()

# The bytes of `text` packed, as hexadecimal pairs, in the format that launcher/packed_text.h
# describes and the launcher unpacks. Greedy: at each place the longest match (3 to 130 bytes)
# that begins in the 16 KiB before it, and of those the earliest.
#
# Each place costs a few commands and no more, whatever the text's size: the text is searched in
# a buffer that holds the window and a step beyond it, loaded again after each step; the length
# of a match is found by doubling it until it fails, then halving the difference, each length
# one native search for its first place in the buffer.
function(_quenlo_pack out text)
  set(window 16384)
  set(step 1024)
  math(EXPR buffer_size "${window} + ${step} + 130")
  math(EXPR reload "${window} + ${step}")
  math(EXPR span "${window} + 130")
  string(LENGTH "${text}" length)
  math(EXPR last "${length} - 2")  # no match begins in the last two bytes
  set(packed "")
  set(start 0)  # where the buffer begins in the text
  string(SUBSTRING "${text}" 0 ${buffer_size} buffer)
  set(at 0)  # in the buffer
  set(stop ${last})
  set(literals 0)  # where the literals not yet written begin in the text
  while(at LESS stop)
    if(NOT at LESS reload)
      math(EXPR absolute "${start} + ${at}")
      math(EXPR start "${absolute} - ${window}")
      string(SUBSTRING "${text}" ${start} ${buffer_size} buffer)
      set(at ${window})
      math(EXPR stop "${last} - ${start}")
    endif()
    string(SUBSTRING "${buffer}" ${at} 3 wanted)
    string(FIND "${buffer}" "${wanted}" found)
    if(NOT found LESS at)
      math(EXPR at "${at} + 1")
      continue()
    endif()
    math(EXPR distance "${at} - ${found}")
    set(hay buffer)
    set(base 0)
    if(distance GREATER window)
      # Found first in the step before the window: searched in the window alone.
      math(EXPR base "${at} - ${window}")
      string(SUBSTRING "${buffer}" ${base} ${span} earlier)
      set(hay earlier)
      string(FIND "${earlier}" "${wanted}" found)
      math(EXPR distance "${window} - ${found}")
      if(NOT distance GREATER 0)
        math(EXPR at "${at} + 1")
        continue()
      endif()
    endif()
    # Three bytes match. A longer match begins no earlier than a shorter one: the first place of
    # each length searched for is its earliest.
    string(SUBSTRING "${buffer}" ${at} 130 ahead)
    string(LENGTH "${ahead}" room)
    math(EXPR limit "${at} - ${base}")  # a place before this one is earlier than `at`
    set(good 3)
    math(EXPR bad "${room} + 1")  # a length known to fail
    set(try 6)
    while(try LESS bad)
      if(try GREATER room)
        set(try ${room})
      endif()
      string(SUBSTRING "${ahead}" 0 ${try} wanted)
      string(FIND "${${hay}}" "${wanted}" found)
      if(found LESS limit)
        set(good ${try})
        math(EXPR distance "${limit} - ${found}")
        math(EXPR try "${try} * 2")
      else()
        set(bad ${try})
      endif()
    endwhile()
    math(EXPR try "(${good} + ${bad}) / 2")
    while(try GREATER good)
      string(SUBSTRING "${ahead}" 0 ${try} wanted)
      string(FIND "${${hay}}" "${wanted}" found)
      if(found LESS limit)
        set(good ${try})
        math(EXPR distance "${limit} - ${found}")
      else()
        set(bad ${try})
      endif()
      math(EXPR try "(${good} + ${bad}) / 2")
    endwhile()
    math(EXPR absolute "${start} + ${at}")
    if(literals LESS absolute)
      math(EXPR count "${absolute} - ${literals}")
      if(literals LESS start)
        string(SUBSTRING "${text}" ${literals} ${count} run)
      else()
        math(EXPR from "${literals} - ${start}")
        string(SUBSTRING "${buffer}" ${from} ${count} run)
      endif()
      _quenlo_append_literals(packed run count)
    endif()
    math(EXPR code "125 + ${good}")
    math(EXPR low "${distance} % 256")
    math(EXPR high "${distance} / 256")
    string(APPEND packed "${_quenlo_hex_${code}}${_quenlo_hex_${low}}${_quenlo_hex_${high}}")
    math(EXPR at "${at} + ${good}")
    math(EXPR literals "${absolute} + ${good}")
  endwhile()
  if(literals LESS length)
    math(EXPR count "${length} - ${literals}")
    string(SUBSTRING "${text}" ${literals} ${count} run)
    _quenlo_append_literals(packed run count)
  endif()
  set(${out} "${packed}" PARENT_SCOPE)
endfunction()

# The C++ definitions of the constants that every launcher shares (launcher/launcher_values.h),
# into `out`: made extern, so that the file needs no header, as it is compiled in a user's project
# too.
function(_quenlo_constants_cpp out)
  set(text "")
  foreach(constant IN LISTS _quenlo_constants)
    _quenlo_string_literal(literal "${${constant}}")
    set(attributes "")
    if(constant STREQUAL "wrapper_marker")
      # Nothing reads the marker, yet it must stay in the image.
      set(attributes "[[gnu::used]] ")
    endif()
    string(APPEND text "${attributes}extern const char ${constant}[] = ${literal};\n")
  endforeach()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

if(DEFINED TEMPLATE_VERSION)
  # The template launcher's: the constants, and the room for the label that it reads from its
  # file (launcher/template_values.cc), as long as a label may be.
  _quenlo_set_constants("${TEMPLATE_VERSION}")
  _quenlo_constants_cpp(text)
  math(EXPR room "${_quenlo_label_limit} + 1")
  file(WRITE "${OUTPUT}" "// Generated: the constants of a template launcher, and the room of its label.
${text}char template_label[${room}];
extern const unsigned template_label_room = ${room};
")
  return()
endif()
if(NOT DEFINED OUTPUT_DIR)
  return()  # included, for _quenlo_pack alone
endif()
file(READ "${OUTPUT_DIR}/launcher_values.json" json)
file(READ "${OUTPUT_DIR}/wrapper-script.sh" script)
string(JSON values_file GET "${json}" read 0)
cmake_path(GET values_file FILENAME values_name)
foreach(field IN LISTS _quenlo_fields _quenlo_constants)
  string(JSON ${field} GET "${json}" "${field}")
endforeach()
_quenlo_constants_cpp(constants)

# The largest values packed into one text, as bytes (they may hold quotes, backslashes and bytes
# from 0x80 on): the directory lists, program_dirs and library_dirs with a line feed between
# them, a line feed, and the script, which refers back to the lists that it repeats. A launcher
# that names many directories holds a third of their bytes.
set(lists "${program_dirs}\n${library_dirs}")
string(LENGTH "${lists}" lists_size)
string(LENGTH "${script}" script_size)
_quenlo_pack(packed "${lists}\n${script}")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${packed}")
_quenlo_string_literal(label "${source_label}")
_quenlo_string_literal(target "${target_program_file}")
file(WRITE "${OUTPUT_DIR}/launcher_values.cc" "// Generated from ${values_name}; edit that file instead.
${constants}extern const char* const source_label = ${label};
// As launcher/launcher_values.h declares it; compiled in, so that there is nothing to read.
struct own_values {
  const char* target_program_file;
  const unsigned char* packed;
  unsigned lists_size;
  unsigned script_size;
};
static const unsigned char packed_values[] = {
${bytes}};
static const own_values values = {${target}, packed_values, ${lists_size}, ${script_size}};
extern const own_values* const launcher_own_values = &values;
void read_launcher_values() {}
")
