# Command-line cases that must have the machine to themselves, set after gtest discovery.
foreach(name CliRenderSurvival.TimeStarvedCountsAgainstTheTimeLimit)
  list(FIND didod_cli_tests_TESTS ${name} found)
  if(NOT found EQUAL -1)
    set_tests_properties(${name} PROPERTIES RUN_SERIAL TRUE)
  endif()
endforeach()
