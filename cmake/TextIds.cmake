# Writes korvane/TextIds.h: one constant per line of the text names (Name<TAB>number), after
# checking each against the string table.
#
#   cmake -DTEXTS=texts.tsv -DNAMES=text-names.tsv -DOUTPUT=.../korvane/TextIds.h -P TextIds.cmake
#
# Fails, naming the line, when a name or a number is given twice, when a number is not an
# English one (1..9999), or when its English or French text (number + 10000) is missing.
# The header is rewritten only when its content changes, so editing a text recompiles only
# when the English text shown beside a name changed.
cmake_minimum_required(VERSION 3.21)

foreach(var TEXTS NAMES OUTPUT)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "TextIds.cmake: -D${var}=... is required")
  endif()
endforeach()

# Both files are walked with string(FIND) rather than as lists: texts hold semicolons.
file(READ "${TEXTS}" table)
string(REPLACE "\r" "" table "${table}")
set(table "\n${table}\n")

# The text of table number `number` in `out`, or "NOTFOUND".
function(table_text number out)
  string(FIND "${table}" "\n${number}\t" at)
  if(at EQUAL -1)
    set(${out} NOTFOUND PARENT_SCOPE)
    return()
  endif()
  string(LENGTH "\n${number}\t" skip)
  math(EXPR at "${at} + ${skip}")
  string(SUBSTRING "${table}" ${at} -1 rest)
  string(FIND "${rest}" "\n" end)
  string(SUBSTRING "${rest}" 0 ${end} text)
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

file(READ "${NAMES}" names)
string(REPLACE "\r" "" names "${names}")
string(APPEND names "\n")

set(errors "")
set(body "")
set(line_no 0)
while(NOT names STREQUAL "")
  string(FIND "${names}" "\n" end)
  string(SUBSTRING "${names}" 0 ${end} line)
  math(EXPR next "${end} + 1")
  string(SUBSTRING "${names}" ${next} -1 names)
  math(EXPR line_no "${line_no} + 1")
  set(where "${NAMES}:${line_no}")

  string(STRIP "${line}" stripped)
  if(stripped STREQUAL "" OR stripped MATCHES "^#")
    continue()
  endif()
  if(NOT line MATCHES "^([A-Za-z][A-Za-z0-9_]*)\t([0-9]+)$")
    string(APPEND errors " ${where}: expected Name<TAB>number, found '${line}'\n")
    continue()
  endif()
  set(name "${CMAKE_MATCH_1}")
  math(EXPR number "${CMAKE_MATCH_2}") # "0123" is 123, as the table reads it

  if(DEFINED name_line_${name})
    string(APPEND errors " ${where}: the name ${name} is given twice (first at line ${name_line_${name}})\n")
    continue()
  endif()
  set(name_line_${name} ${line_no})
  if(DEFINED number_owner_${number})
    string(APPEND errors " ${where}: ${name} names ${number}, already named ${number_owner_${number}}\n")
    continue()
  endif()
  set(number_owner_${number} "${name} at line ${line_no}")

  if(number LESS 1 OR number GREATER 9999)
    string(APPEND errors " ${where}: ${name} names ${number}, not an English text number (1..9999)\n")
    continue()
  endif()
  table_text(${number} english)
  math(EXPR french_number "${number} + 10000")
  table_text(${french_number} french)
  if(english STREQUAL "NOTFOUND")
    string(APPEND errors " ${where}: ${name} names ${number}, which has no English text in ${TEXTS}\n")
  endif()
  if(french STREQUAL "NOTFOUND")
    string(APPEND errors " ${where}: ${name} names ${number}, which has no French text (${french_number}) in ${TEXTS}\n")
  endif()
  if(english STREQUAL "NOTFOUND" OR french STREQUAL "NOTFOUND")
    continue()
  endif()

  # The English text as a reminder; a trailing backslash would continue the comment.
  string(STRIP "${english}" shown)
  string(REGEX REPLACE "\\\\+$" "" shown "${shown}")
  if(shown STREQUAL "")
    string(APPEND body "inline constexpr int ${name} = ${number};\n")
  else()
    string(APPEND body "inline constexpr int ${name} = ${number}; // ${shown}\n")
  endif()
endwhile()

if(NOT errors STREQUAL "")
  message(FATAL_ERROR "Text names do not match the string table:\n${errors}")
endif()

set(header "// Generated from resources/text-names.tsv at build time; edit that file, not this one.
// Each constant is an English text number; LoadText adds the language's offset.
#pragma once

namespace korvane::text {

${body}
} // namespace korvane::text
")
file(WRITE "${OUTPUT}.tmp" "${header}")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
