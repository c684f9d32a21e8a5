# The text-name generator refuses each kind of bad entry, naming it, and writes the good ones.
# Nothing else would notice if a check of the generator stopped working: the real name file
# passes either way.
#
#   cmake -DGENERATOR=.../TextIds.cmake -DWORK=<scratch folder> -P TextNamesCheck.cmake
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
file(WRITE "${WORK}/texts.tsv" "# table\n1\tOne; two\n10001\tUn\n2\tEnglish only\n10003\tFrench only\n")

set(failures 0)
# run(<case> <names file content> <text the run must print, or "" for a run that must pass>)
function(run case names expected)
  file(WRITE "${WORK}/${case}.tsv" "${names}")
  execute_process(
    COMMAND ${CMAKE_COMMAND} -DTEXTS=${WORK}/texts.tsv -DNAMES=${WORK}/${case}.tsv
            -DOUTPUT=${WORK}/${case}/korvane/TextIds.h -P ${GENERATOR}
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  string(REGEX REPLACE "[ \n]+" " " out "${out}") # the error text comes wrapped
  if(expected STREQUAL "")
    file(READ "${WORK}/${case}/korvane/TextIds.h" header)
    if(NOT rc EQUAL 0 OR NOT header MATCHES "inline constexpr int One = 1; // One; two\n")
      message("${case}: expected a header naming One, got rc ${rc}: ${out}")
      math(EXPR failures "${failures} + 1")
    endif()
  elseif(rc EQUAL 0 OR NOT out MATCHES "${expected}")
    message("${case}: expected a failure saying '${expected}', got rc ${rc}: ${out}")
    math(EXPR failures "${failures} + 1")
  endif()
  set(failures ${failures} PARENT_SCOPE)
endfunction()

run(good "# c; d\nOne\t1\n" "")
run(no_french "One\t1\nEnglishOnly\t2\n" "no_french.tsv:2: EnglishOnly names 2, which has no French text \\(10002\\)")
run(no_english "FrenchOnly\t3\n" "no_english.tsv:1: FrenchOnly names 3, which has no English text")
run(name_twice "One\t1\nOne\t2\n" "name_twice.tsv:2: the name One is given twice")
run(number_twice "One\t1\nAgain\t1\n" "number_twice.tsv:2: Again names 1, already named One")
run(french_number "Un\t10001\n" "Un names 10001, not an English text number")

if(failures GREATER 0)
  message(FATAL_ERROR "${failures} text-name check(s) failed")
endif()
