# A launcher's checked values (the JSON and the wrapper script that launcher_values.cmake writes)
# in the two forms that a launcher holds them: the C++ source of a compiled launcher, and the
# block of values that make-launcher.cmake appends to a template launcher.

# The value as a string literal that C++ and JSON read alike.
function(_quenlo_string_literal out value)
  string(REPLACE "\\" "\\\\" value "${value}")
  string(REPLACE "\"" "\\\"" value "${value}")
  string(REPLACE "\n" "\\n" value "${value}")
  set(${out} "\"${value}\"" PARENT_SCOPE)
endfunction()

# The C++ definitions of the constants that every launcher shares (launcher/launcher_values.h),
# as the caller's variables of their names hold them, into `out`: made extern, so that the file
# needs no header, as it is compiled in a user's project too.
function(_quenlo_constants_cpp out)
  _quenlo_field_table()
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

# Writes `output`, the source of a template launcher's own: the constants of `version`, and the
# room for the label that it reads from its file (launcher/template_values.cc), as long as the
# table of fields lets a label be.
function(_quenlo_write_template_source output version)
  _quenlo_field_table()
  _quenlo_set_constants("${version}")
  _quenlo_constants_cpp(constants)
  math(EXPR room "${_quenlo_label_limit} + 1")
  file(WRITE "${output}" "// Generated: the constants of a template launcher, and the room of its label.
${constants}char template_label[${room}];
extern const unsigned template_label_room = ${room};
")
endfunction()

# What a launcher reads at run time of the checked values, JSON in the variable `json_variable`,
# in the table's order, into the caller's scope: `label`, the label; `texts`, the texts as C++
# literals, each with a comma after it; `lists`, the lists with a line feed after each but the
# last. (The macro takes the variable's name: a macro's arguments are read twice.)
macro(_quenlo_run_time_values json_variable)
  _quenlo_field_table()
  set(label "")
  set(texts "")
  set(lists "")
  set(_quenlo_separator "")
  foreach(_quenlo_field IN LISTS _quenlo_fields)
    list(GET _quenlo_field_${_quenlo_field} 3 _quenlo_run_time)
    if(_quenlo_run_time STREQUAL "-")
      continue()
    endif()
    string(JSON _quenlo_value GET "${${json_variable}}" "${_quenlo_field}")
    if(_quenlo_run_time STREQUAL "label")
      set(label "${_quenlo_value}")
    elseif(_quenlo_run_time STREQUAL "text")
      _quenlo_string_literal(_quenlo_value "${_quenlo_value}")
      string(APPEND texts "${_quenlo_value}, ")
    elseif(_quenlo_run_time STREQUAL "list")
      string(APPEND lists "${_quenlo_separator}${_quenlo_value}")
      set(_quenlo_separator "\n")
    endif()
  endforeach()
endmacro()

# Writes launcher_values.cc, the C++ definitions of a compiled launcher's values, from the
# checked values in `folder`: the constants and the texts as they are, and the directory lists
# with the wrapper script packed into one text (launcher/packed_text.h), as bytes (they may hold
# quotes, backslashes and bytes from 0x80 on): the lists, a line feed, and the script, which
# refers back to the lists that it repeats. A launcher that names many directories holds a third
# of their bytes.
function(_quenlo_write_compiled_source folder)
  file(READ "${folder}/launcher_values.json" json)
  file(READ "${folder}/wrapper-script.sh" script)
  _quenlo_run_time_values(json)
  foreach(constant IN LISTS _quenlo_constants)
    string(JSON ${constant} GET "${json}" ${constant})
  endforeach()
  _quenlo_constants_cpp(constants)
  string(JSON values_file GET "${json}" read 0)
  cmake_path(GET values_file FILENAME values_name)
  string(LENGTH "${lists}" lists_size)
  string(LENGTH "${script}" script_size)
  _quenlo_pack(packed "${lists}\n${script}")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${packed}")
  _quenlo_string_literal(label "${label}")
  set(members "")
  foreach(field IN LISTS _quenlo_fields)
    list(GET _quenlo_field_${field} 3 run_time)
    if(run_time STREQUAL "text")
      string(APPEND members "  const char* ${field};\n")
    endif()
  endforeach()
  file(WRITE "${folder}/launcher_values.cc.tmp" "// Generated from ${values_name}; edit that file instead.
${constants}extern const char* const source_label = ${label};
// As launcher/launcher_values.h declares it; compiled in, so that there is nothing to read.
struct own_values {
${members}  const unsigned char* packed;
  unsigned lists_size;
  unsigned script_size;
};
static const unsigned char packed_values[] = {
${bytes}};
static const own_values values = {${texts}packed_values, ${lists_size}, ${script_size}};
extern const own_values* const launcher_own_values = &values;
void read_launcher_values() {}
")
  file(RENAME "${folder}/launcher_values.cc.tmp" "${folder}/launcher_values.cc")
endfunction()

# The block of values that a template launcher reads (launcher/template_values.cc), of the
# checked values `json` and the wrapper script `script`, into `out`:
#   #quenlo-launcher-values 2\n<the block's size, 10 digits>\n
# then each value that the launcher reads, in the table's order, and the script, each as
#   <its size>\n<its bytes>\n
# and up to 7 line feeds, so that the block, which begins at the byte `start` of the file, ends
# at a multiple of 8: a signature's table of certificates then follows it directly.
function(_quenlo_template_block out json script start)
  _quenlo_run_time_values(json)
  set(records "")
  foreach(field IN LISTS _quenlo_fields)
    list(GET _quenlo_field_${field} 3 run_time)
    if(run_time MATCHES "^(label|text|list)$")
      string(JSON value GET "${json}" "${field}")
      string(LENGTH "${value}" length)
      string(APPEND records "${length}\n${value}\n")
    endif()
  endforeach()
  string(LENGTH "${script}" length)
  string(APPEND records "${length}\n${script}\n")
  set(header "#quenlo-launcher-values 2\n")
  string(LENGTH "${header}${records}" length)
  math(EXPR length "${length} + 11")
  math(EXPR padding "(8 - (${start} + ${length}) % 8) % 8")
  math(EXPR size "${length} + ${padding}")
  string(REPEAT "\n" ${padding} padding)
  string(LENGTH "${size}" digits)
  math(EXPR digits "10 - ${digits}")
  string(REPEAT "0" ${digits} zeros)
  set(${out} "${header}${zeros}${size}\n${records}${padding}" PARENT_SCOPE)
endfunction()

# Writes the launcher `output`: a copy of the template launcher `template` with the block of the
# checked values `json` and the wrapper script `script` appended, and the script as the file
# `script_file`. The launcher appears whole or not at all. A file at `script_file` that holds no
# wrapper script is the user's: it stays as it is, and nothing is written. So is a link or a
# folder there: none of them was written here, and a link would be written through.
function(_quenlo_write_template_launcher output template json script script_file)
  _quenlo_set_constants("")
  set(ours "none yet")
  if(IS_SYMLINK "${script_file}" OR IS_DIRECTORY "${script_file}")
    set(ours "")
  elseif(EXISTS "${script_file}")
    file(STRINGS "${script_file}" ours LIMIT_COUNT 1 REGEX "${script_magic}")
  endif()
  if(ours STREQUAL "")
    message(FATAL_ERROR "${script_file} is no wrapper script of a launcher, and the launcher's \
would take its place: it is left as it is, and no launcher is written. Move that file, or name \
the launcher otherwise")
  endif()
  file(SIZE "${template}" start)
  _quenlo_template_block(block "${json}" "${script}" ${start})
  file(COPY_FILE "${template}" "${output}.tmp")
  file(APPEND "${output}.tmp" "${block}")
  file(RENAME "${output}.tmp" "${output}")
  file(WRITE "${script_file}" "${script}")
  file(CHMOD "${script_file}" FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
       GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
endfunction()
