# Fails where a source file outside night/ (and the tests) calls one of the
# night's stages: the night is run once, by RunNight (night/night_run.h), and
# the batch, the windows and the benchmarks only drive it.
#
#   cmake -DSOURCE_DIR=<source root> -P night_stages.cmake
file(GLOB_RECURSE sources RELATIVE ${SOURCE_DIR}
     ${SOURCE_DIR}/*.cpp ${SOURCE_DIR}/*.h)
set(stages AssembleSweeps FixNight ApplyCalibration Calibrate CalibratedSweepHeights MarkCalibrated)
set(found "")
foreach(source ${sources})
  if(source MATCHES "^(night|tests|build[^/]*)/")
    continue()
  endif()
  file(STRINGS ${SOURCE_DIR}/${source} lines)
  foreach(stage ${stages})
    foreach(line IN LISTS lines)
      if(line MATCHES "(^|[^A-Za-z0-9_])${stage}\\(" AND NOT line MATCHES "^[ \t]*//")
        string(APPEND found "  ${source}: ${stage}\n")
      endif()
    endforeach()
  endforeach()
endforeach()
if(found)
  message(FATAL_ERROR "the night's stages called outside night/:\n${found}")
endif()
