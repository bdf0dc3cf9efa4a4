# Writes the bash completion script of one program from its option table:
#   cmake -DPROGRAM=path -DNAME=kaprog -DOUT=file -DTEMPLATE=bash_completion.in -P bash_completion.cmake
# "PROGRAM --list-options" prints one line per option: its name, then the kind of value it takes.
cmake_minimum_required(VERSION 3.20)
execute_process(COMMAND ${PROGRAM} --list-options
  RESULT_VARIABLE rc OUTPUT_VARIABLE listing ERROR_VARIABLE errors)
if(NOT rc EQUAL 0 OR listing STREQUAL "")
  message(FATAL_ERROR "${PROGRAM} --list-options failed (${rc}): ${errors}")
endif()

# "PROGRAM --list-values" prints the values the program's tables give an option, "--option VALUE"
# a line: the port forms (sim:FILE, parportN ...), the fault names, the forms of --log-export.
execute_process(COMMAND ${PROGRAM} --list-values
  RESULT_VARIABLE rc OUTPUT_VARIABLE value_listing ERROR_VARIABLE errors)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} --list-values failed (${rc}): ${errors}")
endif()

set(options)
set(file_options)
set(two_file_options)
set(port_options)
set(when_options)
set(value_options)
set(words)
string(REPLACE "\n" ";" lines "${listing}")
foreach(line IN LISTS lines)
  if(line STREQUAL "")
    continue()
  endif()
  string(REPLACE " " ";" fields "${line}")
  list(GET fields 0 name)
  list(LENGTH fields n)
  if(NOT name MATCHES "^-")
    list(APPEND words ${name})  # a word the program takes as its argument
    continue()
  endif()
  list(APPEND options ${name})
  if(n GREATER 1)
    list(GET fields 1 kind)
    if(kind MATCHES "^FILE")  # FILE, or FILE|URL: a file name is what completes
      list(APPEND file_options ${name})
      if(n GREATER 2)
        list(APPEND two_file_options ${name})  # --diff A B: the second word is a file too
      endif()
    elseif(kind STREQUAL "PORT")
      list(APPEND port_options ${name})
    elseif(kind STREQUAL "WHEN")
      list(APPEND when_options ${name})
    else()
      list(APPEND value_options ${name})
    endif()
  endif()
endforeach()

# The words each option's listed values complete to. A port form ending in a placeholder becomes
# its prefix ("sim:FILE" gives "sim:", after which file names follow); one ending in N becomes
# the devices of that name present when completing ("parportN" gives parport0 ...).
set(valued_options)
set(port_words "")
set(port_globs "")
set(port_prefixes "")
string(REPLACE "\n" ";" value_lines "${value_listing}")
foreach(line IN LISTS value_lines)
  if(line STREQUAL "")
    continue()
  endif()
  string(REPLACE " " ";" fields "${line}")
  list(GET fields 0 option)
  list(GET fields 1 value)
  if(option STREQUAL "--port")
    if(value MATCHES "^(.*:)(FILE|DIR)$")
      string(APPEND port_words " ${CMAKE_MATCH_1}")
      string(APPEND port_prefixes " ${CMAKE_MATCH_1}${CMAKE_MATCH_2}")
    elseif(value MATCHES "^/(.*)N$")
      string(APPEND port_globs " $(compgen -G '/${CMAKE_MATCH_1}*')")
    elseif(value MATCHES "^(.*)N$")
      string(APPEND port_globs " $(cd /dev 2>/dev/null && compgen -G '${CMAKE_MATCH_1}*')")
    else()
      string(APPEND port_words " ${value}")
    endif()
  else()
    string(MAKE_C_IDENTIFIER "${option}" var)
    if(NOT option IN_LIST valued_options)
      list(APPEND valued_options ${option})
      set(values_${var} "")
    endif()
    string(APPEND values_${var} " ${value}")
  endif()
endforeach()

# One case arm per kind of value; a kind no option has gets no arm.
set(VALUE_CASES "")
# A function, not a macro: a body holding "${" must not be read as CMake code again.
function(add_arm names body)
  if(NOT "${names}" STREQUAL "")
    string(REPLACE ";" "|" pattern "${names}")
    string(APPEND VALUE_CASES "        ${pattern})\n${body}            return\n            ;;\n")
    set(VALUE_CASES "${VALUE_CASES}" PARENT_SCOPE)
  endif()
endfunction()
add_arm("${file_options}" "            _filedir\n")
# After a form's prefix, the file or folder it names.
set(port_body "")
string(STRIP "${port_prefixes}" port_prefixes)
string(REPLACE " " ";" port_prefixes "${port_prefixes}")
foreach(form IN LISTS port_prefixes)
  string(REGEX MATCH "^(.*:)(FILE|DIR)$" _ "${form}")
  set(prefix "${CMAKE_MATCH_1}")
  set(dirs "")
  if(CMAKE_MATCH_2 STREQUAL "DIR")
    set(dirs " -d")
  endif()
  string(APPEND port_body "            if [[ $cur == ${prefix}* ]]; then\n"
                          "                local whole=$cur i\n"
                          "                cur=\${cur#${prefix}}\n"
                          "                _filedir${dirs}\n"
                          "                for i in \"\${!COMPREPLY[@]}\"; do COMPREPLY[i]=${prefix}\${COMPREPLY[i]}; done\n"
                          "                __ltrim_colon_completions \"$whole\"\n"
                          "                return\n"
                          "            fi\n")
endforeach()
string(APPEND port_body "            COMPREPLY=($(compgen -W \"${port_words}${port_globs}\" -- \"$cur\"))\n"
                        "            [[ \${COMPREPLY[0]:-} == *: ]] && compopt -o nospace\n"
                        "            __ltrim_colon_completions \"$cur\"\n")
add_arm("${port_options}" "${port_body}")
foreach(option IN LISTS valued_options)
  string(MAKE_C_IDENTIFIER "${option}" var)
  list(REMOVE_ITEM value_options ${option})
  add_arm("${option}" "            COMPREPLY=($(compgen -W \"${values_${var}}\" -- \"$cur\"))\n")
endforeach()
add_arm("${when_options}" "            COMPREPLY=($(compgen -W \"today yesterday\" -- \"$cur\"))\n")
add_arm("${value_options}" "")

# The second file of an option that takes two.
set(SECOND_FILE "")
if(two_file_options)
  string(REPLACE ";" "|" pattern "${two_file_options}")
  set(SECOND_FILE "    case \${words[cword - 2]:-} in\n        ${pattern})\n            [[ $cur != -* ]] && { _filedir; return; }\n            ;;\n    esac\n")
endif()
string(REPLACE ";" " " OPTIONS "${options}")
string(REPLACE ";" " " WORDS "${words}")
string(MAKE_C_IDENTIFIER "${NAME}" FUNCTION)
configure_file(${TEMPLATE} ${OUT} @ONLY)
