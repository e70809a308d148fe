# Runs one fuzz target as a ctest entry (registered by didod_fuzz_target in fuzz/CMakeLists.txt):
#   cmake -DTARGET=<executable> -DNAME=<name> -DINPUTS=<tests/data/fuzz/name> -DWORK=<folder>
#         -DSEED=<n> -DRUNS=<n> -DINPUT_SECONDS=<n> -DRSS_MB=<n> -P RunFuzzTarget.cmake
#
# 1. Replays every input of INPUTS one by one: the seeds, and the inputs that once failed (each
#    named in INPUTS/found.txt on a line "<file>: <what it found>").
# 2. Explores from the seeds. In the test run: libFuzzer seed SEED, RUNS runs, on a corpus folder
#    made afresh, so every run executes the same inputs and prints the same counts. With
#    DIDOD_FUZZ_SECONDS in the environment (`make fuzz`): random seeds for that many seconds, on a
#    corpus kept from run to run.
# A failing input is written to WORK (crash-*, timeout-*, oom-*); the counts line of a passing
# test run goes to WORK/counts.txt as well (`make test` prints them all).
cmake_minimum_required(VERSION 3.25)

foreach(v TARGET NAME INPUTS WORK SEED RUNS INPUT_SECONDS RSS_MB)
  if(NOT DEFINED ${v})
    message(FATAL_ERROR "RunFuzzTarget.cmake needs -D${v}=")
  endif()
endforeach()

set(notes found.txt)
set(fuzz_seconds "$ENV{DIDOD_FUZZ_SECONDS}")
if(NOT fuzz_seconds MATCHES "^[0-9]+$")
  set(fuzz_seconds 0)
endif()

# The inputs, in a fixed order; the found ones are those the notes name.
set(inputs)
if(IS_DIRECTORY ${INPUTS})
  file(GLOB_RECURSE inputs LIST_DIRECTORIES false RELATIVE ${INPUTS} ${INPUTS}/*)
  list(REMOVE_ITEM inputs ${notes})
  list(SORT inputs)
endif()
set(found)
if(EXISTS ${INPUTS}/${notes})
  file(STRINGS ${INPUTS}/${notes} lines)
  foreach(line IN LISTS lines)
    if(line MATCHES "^([^#:][^:]*): .")
      if(NOT CMAKE_MATCH_1 IN_LIST inputs)
        message(FATAL_ERROR "${INPUTS}/${notes} names ${CMAKE_MATCH_1}, which is not in the folder")
      endif()
      list(APPEND found ${CMAKE_MATCH_1})
    elseif(NOT line MATCHES "^(#.*)?$")
      message(FATAL_ERROR "${INPUTS}/${notes}: \"${line}\" is not \"<file>: <what it found>\"")
    endif()
  endforeach()
endif()
set(seeds ${inputs})
if(found)
  list(REMOVE_ITEM seeds ${found})
endif()
list(LENGTH seeds seed_count)
list(LENGTH found found_count)

# Without address randomisation: the sanitizers' checks branch on addresses (the dynamic-type
# check's cache is indexed by them), so with it the same inputs reach different coverage from run
# to run and the exploration takes other paths.
set(fixed_addresses)
find_program(SETARCH setarch)
if(SETARCH)
  execute_process(COMMAND ${SETARCH} -R true RESULT_VARIABLE rc OUTPUT_QUIET ERROR_QUIET)
  if(rc EQUAL 0)
    set(fixed_addresses ${SETARCH} -R)
  endif()
endif()
if(NOT fixed_addresses AND fuzz_seconds EQUAL 0)
  message(WARNING "${NAME}: address randomisation cannot be turned off here (setarch -R): "
    "the exploration's counts may differ from run to run")
endif()

# The exploration starts from the same process image wherever the tree is: it runs in WORK, with
# paths relative to it and a fixed environment (their sizes move the stack, whose depth is one of
# the features libFuzzer collects). Leaks are not checked (as ASan's own check is off), so
# libFuzzer never runs an input twice to look for them.
file(MAKE_DIRECTORY ${WORK})
file(REMOVE ${WORK}/counts.txt)
# A test run starts from a clean folder: nothing an earlier run (or an earlier `make fuzz`) left,
# failing inputs included, is read or taken for this run's result. `make fuzz` keeps its corpus.
if(fuzz_seconds EQUAL 0)
  file(GLOB left LIST_DIRECTORIES true ${WORK}/*)
  list(REMOVE_ITEM left ${WORK}/corpus)
  if(left)
    file(REMOVE_RECURSE ${left})
  endif()
endif()
file(RELATIVE_PATH target ${WORK} ${TARGET})
# The home, temporary and scratch folders (fuzz/FuzzScratch.h) are the target's own, inside WORK:
# the shared temporary folder holds what other processes leave there (the code under test lists it
# and removes leftovers), the user folders keep caches, and a scratch folder named by the process
# id would hand the code under test other paths on every run.
file(MAKE_DIRECTORY ${WORK}/home ${WORK}/tmp)
find_program(ENV_PROGRAM env REQUIRED)
set(run ${ENV_PROGRAM} -i PATH=/usr/bin:/bin HOME=home TMPDIR=tmp DIDOD_FUZZ_SCRATCH=scratch
  ASAN_OPTIONS=detect_leaks=0 ${fixed_addresses} ./${target})
set(common -rss_limit_mb=${RSS_MB} -timeout=${INPUT_SECONDS} -detect_leaks=0 -artifact_prefix=./)

function(fail what)
  message(FATAL_ERROR "${NAME}: ${what}. The failing input is in ${WORK}/ (crash-*, timeout-*, oom-*) "
    "or named above: a new one goes into tests/data/fuzz/${NAME}/ with a line in its ${notes}.")
endfunction()

# 1. Every input once, by name.
if(inputs)
  set(paths)
  foreach(f IN LISTS inputs)
    list(APPEND paths ${INPUTS}/${f})
  endforeach()
  execute_process(COMMAND ${run} ${common} ${paths} WORKING_DIRECTORY ${WORK} RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    fail("an input of tests/data/fuzz/${NAME}/ fails (${rc})")
  endif()
endif()

# 2. New inputs from the seeds (the found inputs are replayed above only: some of them cost seconds
# each, and the exploration would spend its runs on their variants). The plain schedule
# (-entropic=0) spends per input a fraction of what the entropic one's frequency bookkeeping does,
# and finds more in short runs; the corpus folder is never reread while the target runs.
# In the test run the seeds are handed over as a list in name order (-seed_inputs) and the corpus
# folder starts empty: libFuzzer reads a folder in the file system's order, which differs from one
# file system to another, and its start-up shuffle and size sort keep that order among equals.
set(seed_list)
if(fuzz_seconds GREATER 0)
  set(corpus corpus)
  set(explore -max_total_time=${fuzz_seconds})
  file(MAKE_DIRECTORY ${WORK}/${corpus})
  foreach(f IN LISTS seeds)
    get_filename_component(dir ${f} DIRECTORY)
    file(COPY ${INPUTS}/${f} DESTINATION ${WORK}/${corpus}/${dir})
  endforeach()
else()
  set(corpus replay)
  # Without the comparison table (-use_cmp=0): it records the operands of the compares the target
  # makes, and mutations copy them into new inputs. Some of those operands are heap addresses,
  # and the addresses differ from run to run: libraries start worker threads as they load (the
  # image library's volume reader starts a logging pool), whose first allocations take blocks from
  # the allocator while the fuzzing thread takes its own, in whatever order the threads run.
  set(explore -seed=${SEED} -runs=${RUNS} -use_cmp=0)
  file(MAKE_DIRECTORY ${WORK}/${corpus})
  set(listed)
  foreach(f IN LISTS seeds)
    list(APPEND listed ${INPUTS}/${f})
  endforeach()
  if(listed)
    string(REPLACE ";" "," listed "${listed}")
    file(WRITE ${WORK}/seeds.txt "${listed}")
    set(seed_list -seed_inputs=@seeds.txt)
  endif()
endif()
execute_process(COMMAND ${run} ${common} ${explore} -entropic=0 -reload=0 ${seed_list} ${corpus}
  WORKING_DIRECTORY ${WORK} RESULT_VARIABLE rc ERROR_VARIABLE log ECHO_ERROR_VARIABLE)
if(NOT rc EQUAL 0)
  fail("exploration failed (${rc})")
endif()

if(fuzz_seconds GREATER 0)
  message(STATUS "${NAME}: replayed ${seed_count} seeds and ${found_count} found inputs; "
    "explored ${fuzz_seconds} s from random seeds")
  return()
endif()
# The counts of the fixed exploration, the same on every run.
if(NOT log MATCHES "#([0-9]+)[ \t]+DONE[ \t]+cov: ([0-9]+) ft: ([0-9]+) corp: ([0-9]+)/")
  fail("libFuzzer printed no final counts")
endif()
set(counts "${NAME}: replayed ${seed_count} seeds and ${found_count} found inputs; explored \
${CMAKE_MATCH_1} runs from seed ${SEED}: cov ${CMAKE_MATCH_2} ft ${CMAKE_MATCH_3} corpus ${CMAKE_MATCH_4}")
message(STATUS "${counts}")
file(WRITE ${WORK}/counts.txt "${counts}\n")
