# The sanitizer build and the fuzz targets.
#
#   -DSKYLARCS_SANITIZE=ON    everything built with AddressSanitizer and
#                             UndefinedBehaviorSanitizer; any finding ends the
#                             program, so the test or fuzz run that met it fails
#   -DSKYLARCS_BUILD_FUZZ=ON  the libFuzzer targets of fuzz/ (clang only)
#
# scripts/test.sh builds both into build-asan/ with clang, the Qt side left out.
option(SKYLARCS_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
option(SKYLARCS_BUILD_FUZZ "Build the libFuzzer targets (needs clang)" OFF)

# LeakSanitizer's suppressions for leaks inside libraries outside the project
# (tests/lsan.supp); every sanitized test gets them through
# skylarcs_sanitizer_environment(), and a run by hand through LSAN_OPTIONS.
set(SKYLARCS_LSAN_SUPPRESSIONS ${CMAKE_SOURCE_DIR}/tests/lsan.supp)

# skylarcs_sanitizer_environment(TEST...): in a sanitized build, the tests run
# with the suppressions above.
function(skylarcs_sanitizer_environment)
  if(SKYLARCS_SANITIZE)
    foreach(test ${ARGN})
      set_property(TEST ${test} APPEND PROPERTY ENVIRONMENT "LSAN_OPTIONS=suppressions=${SKYLARCS_LSAN_SUPPRESSIONS}")
    endforeach()
  endif()
endfunction()

if(SKYLARCS_SANITIZE)
  set(SKYLARCS_SANITIZER_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_compile_options(${SKYLARCS_SANITIZER_FLAGS})
  add_link_options(${SKYLARCS_SANITIZER_FLAGS})
endif()

if(SKYLARCS_BUILD_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "The fuzz targets need clang: configure with -DCMAKE_CXX_COMPILER=clang++")
  endif()
  # Coverage feedback from every library; the fuzz targets link libFuzzer's main.
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()
