# Command-line cases that must have the machine to themselves, set after gtest discovery.
foreach(name CliRenderSurvival.TimeStarvedCountsAgainstTheTimeLimit)
  if(name IN_LIST didod_cli_tests_TESTS)
    set_tests_properties(${name} PROPERTIES RUN_SERIAL TRUE)
  endif()
endforeach()
