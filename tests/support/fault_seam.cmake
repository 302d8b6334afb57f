# The list of the fault seam's calls (fault_seam_calls.txt): read by the
# build, which renames the "seam" calls in its copy of the product library,
# and, run with -P, the check that the list names every call of run.exe:
#
#   cmake -DCALLS=<list> -DRUN_EXE=<run.exe> -DPRODUCT_LIBRARY=<library>
#         -DSEAM_LIBRARY=<its seam copy> -DSOURCES=<product sources, |-separated>
#         -DOBJDUMP=<objdump> -DNM=<nm> -P fault_seam.cmake

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  cmake_policy(VERSION 3.22)
endif()

# Reads the list's lines for one width (x86 or x86-64) into FAULT_SEAM_CALLS
# (the "seam" calls as the list names them: malloc, CreatePipe@16),
# FAULT_SEAM_BOUND and FAULT_SEAM_LEFT (plain names), and FAULT_SEAM_ERRORS
# (what is wrong with the file, if anything).
function(fault_seam_read list_file width)
  file(STRINGS ${list_file} lines)
  set(calls "")
  set(bound "")
  set(left "")
  set(errors "")
  set(named "")
  foreach(line IN LISTS lines)
    string(STRIP "${line}" line)
    if(line STREQUAL "" OR line MATCHES "^#")
      continue()
    endif()
    if(NOT line MATCHES "^(seam|bound|left)(\\[(x86|x86-64)\\])?[ \t]+([A-Za-z_][A-Za-z0-9_]*)(@[0-9]+)?([ \t]+(.*))?$")
      list(APPEND errors "not a line of the form \"seam|bound|left[x86 or x86-64] <call> <words>\": ${line}")
      continue()
    endif()
    set(kind ${CMAKE_MATCH_1})
    set(line_width "${CMAKE_MATCH_3}")
    set(name ${CMAKE_MATCH_4})
    set(bytes "${CMAKE_MATCH_5}")
    set(words "${CMAKE_MATCH_7}")
    if(NOT line_width STREQUAL "" AND NOT line_width STREQUAL width)
      continue()
    endif()
    if(name IN_LIST named)
      list(APPEND errors "${name} has more than one line")
    endif()
    list(APPEND named ${name})
    if(kind STREQUAL "seam")
      list(APPEND calls "${name}${bytes}")
    elseif(NOT bytes STREQUAL "")
      list(APPEND errors "${name}${bytes}: only a seam line names the bytes of the arguments")
    elseif(kind STREQUAL "bound")
      list(APPEND bound ${name})
    elseif(words STREQUAL "")
      list(APPEND errors "left ${name}: a call left out says why")
    else()
      list(APPEND left ${name})
    endif()
  endforeach()
  set(FAULT_SEAM_CALLS "${calls}" PARENT_SCOPE)
  set(FAULT_SEAM_BOUND "${bound}" PARENT_SCOPE)
  set(FAULT_SEAM_LEFT "${left}" PARENT_SCOPE)
  set(FAULT_SEAM_ERRORS "${errors}" PARENT_SCOPE)
endfunction()

if(NOT CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  return()
endif()

# ---- The check ----

get_filename_component(list_name ${CALLS} NAME)
fault_seam_read(${CALLS} ${WIDTH})
set(errors "${FAULT_SEAM_ERRORS}")

# run.exe's imports, from its import table: "DLL Name: KERNEL32.dll", then
# a line "<address> <hint> <name>" for each call.
execute_process(COMMAND ${OBJDUMP} -p ${RUN_EXE} OUTPUT_VARIABLE table RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "${OBJDUMP} -p ${RUN_EXE} failed")
endif()
string(REGEX MATCHALL "DLL Name: [^\n]+|\n\t[0-9a-f]+\t +[0-9]+  [^ \t\n]+" entries "${table}")
set(imports "")
set(library "")
foreach(entry IN LISTS entries)
  if(entry MATCHES "^DLL Name: (.+)$")
    set(library ${CMAKE_MATCH_1})
  elseif(entry MATCHES "([^ \t\n]+)$")
    list(APPEND imports ${CMAKE_MATCH_1})
    set(library_of_${CMAKE_MATCH_1} ${library})
  endif()
endforeach()
list(LENGTH imports import_count)
if(import_count EQUAL 0)
  message(FATAL_ERROR "no imports read from ${RUN_EXE}: objdump's table has a form this check does not know")
endif()

# The calls that the product binds late: a name given as a literal to
# GetProcAddress or to the product's own binding helpers (bind, bind_registry).
string(REPLACE "|" ";" sources "${SOURCES}")
set(late_bound "")
foreach(source IN LISTS sources)
  file(READ ${source} code)
  string(REGEX MATCHALL "(GetProcAddress|bind[a-z_]*)[ \t\r\n]*\\([^()]*\"[A-Za-z_][A-Za-z0-9_]*\"[ \t\r\n]*\\)" calls "${code}")
  foreach(call IN LISTS calls)
    string(REGEX MATCH "\"([A-Za-z_][A-Za-z0-9_]*)\"[ \t\r\n]*\\)$" name "${call}")
    list(APPEND late_bound ${CMAKE_MATCH_1})
    get_filename_component(file_name ${source} NAME)
    set(source_of_${CMAKE_MATCH_1} ${file_name})
  endforeach()
endforeach()
list(REMOVE_DUPLICATES late_bound)

# The undefined symbols of a library: what its code calls outside itself.
function(undefined_symbols library out)
  execute_process(COMMAND ${NM} -u ${library} OUTPUT_VARIABLE listing RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "${NM} -u ${library} failed")
  endif()
  string(REGEX MATCHALL " U [^\n]+" lines "${listing}")
  string(REPLACE " U " "" symbols "${lines}")
  set(${out} "${symbols}" PARENT_SCOPE)
endfunction()
undefined_symbols(${PRODUCT_LIBRARY} product_calls)
undefined_symbols(${SEAM_LIBRARY} seam_copy_calls)

set(seam_names "")
foreach(call IN LISTS FAULT_SEAM_CALLS)
  string(REGEX REPLACE "@[0-9]+$" "" name ${call})
  list(APPEND seam_names ${name})
  if(NOT name IN_LIST imports)
    list(APPEND errors "${list_name} makes ${call} replaceable, but run.exe does not import ${name}: remove its line")
    continue()
  endif()
  # The product's code names a call directly or through its import pointer,
  # by the linker's name: on x86-64 without the prefix and the bytes.
  if(SYMBOL_PREFIX STREQUAL "")
    set(call ${name})
  endif()
  set(symbol ${SYMBOL_PREFIX}${call})
  if(NOT "${symbol}" IN_LIST product_calls AND NOT "__imp_${symbol}" IN_LIST product_calls)
    list(APPEND errors "${list_name} makes ${call} replaceable, but the product library does not call ${call}: "
                       "the count of bytes is not the call's, or only the C runtime's own code calls it, "
                       "which the seam does not reach")
  elseif("${symbol}" IN_LIST seam_copy_calls OR "__imp_${symbol}" IN_LIST seam_copy_calls)
    list(APPEND errors "the seam copy of the product library still calls ${call} itself: it was not renamed")
  endif()
endforeach()

foreach(name IN LISTS FAULT_SEAM_LEFT)
  if(NOT name IN_LIST imports)
    list(APPEND errors "${list_name} leaves ${name} out, but run.exe does not import it: remove its line")
  endif()
endforeach()

foreach(name IN LISTS imports)
  if(NOT name IN_LIST seam_names AND NOT name IN_LIST FAULT_SEAM_LEFT)
    list(APPEND errors "run.exe imports ${name} (${library_of_${name}}), which ${list_name} names neither as "
                       "replaceable nor as left out: add \"seam ${name}[@<bytes>]\" (and its wrapper to "
                       "fault_seam.cpp), or \"left ${name} <why>\"")
  endif()
endforeach()

foreach(name IN LISTS late_bound)
  if(NOT name IN_LIST FAULT_SEAM_BOUND)
    list(APPEND errors "run.exe binds ${name} late (${source_of_${name}}), which ${list_name} does not name: "
                       "add \"bound ${name}\"")
  endif()
endforeach()
foreach(name IN LISTS FAULT_SEAM_BOUND)
  if(NOT name IN_LIST late_bound)
    list(APPEND errors "${list_name} names ${name} as bound late, but no product source binds it: remove its line")
  endif()
endforeach()
if(FAULT_SEAM_BOUND AND NOT "GetProcAddress" IN_LIST seam_names)
  list(APPEND errors "the calls bound late are replaceable only while GetProcAddress is")
endif()

if(errors)
  list(JOIN errors "\n  " text)
  message(FATAL_ERROR "The fault seam's list does not fit run.exe:\n  ${text}")
endif()
list(LENGTH FAULT_SEAM_CALLS seam_count)
list(LENGTH FAULT_SEAM_BOUND bound_count)
list(LENGTH FAULT_SEAM_LEFT left_count)
message(STATUS "run.exe imports ${import_count} calls: ${seam_count} replaceable, ${left_count} left out; "
               "it binds ${bound_count} late, replaceable through GetProcAddress")
