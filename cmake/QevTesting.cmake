# Test programs that bind a fixed UDP port each run in a network namespace of their own where
# the kernel allows one, so that they run in parallel; elsewhere they hold a lock on the port.
# Under Wine the Wine server makes the sockets and opens the files: there the programs that
# bind such a port or write on the prefix's drive C: get a Wine server and a prefix state of
# their own as well (cmake/wine-own-run.sh).
if(CMAKE_CROSSCOMPILING)
  set(_probe ${CMAKE_CURRENT_LIST_DIR}/wine-own-run.sh --probe ${QEV_WINE_PREFIX}-own)
else()
  set(_probe ${CMAKE_CURRENT_LIST_DIR}/netns-run.sh true)
endif()
execute_process(COMMAND ${_probe} RESULT_VARIABLE _probe_rc OUTPUT_QUIET ERROR_QUIET)
if(_probe_rc EQUAL 0)
  set(QEV_TESTS_ALONE ON)
  message(STATUS "Tests on fixed ports: a namespace each")
else()
  set(QEV_TESTS_ALONE OFF)
  message(STATUS "Tests on fixed ports: one at a time (no namespace here)")
endif()

# qev_test_compile(target): how test code is compiled. Without optimisation and without debug
# information: it halves the build, and the code under test keeps the build type's flags in its
# own libraries (a failure names its file and line by itself). All the sources of a program in
# one unit: GoogleTest, the fixtures and their templates are compiled once per program instead
# of once per file, which takes a third of the time.
function(qev_test_compile target)
  target_compile_options(${target} PRIVATE -O0 -g0)
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 0)
endfunction()

# qev_add_test(name SOURCES ... LIBS ... [WINE_SERIAL] [REAL_TIME] [FIXED_PORTS port...]
#              [WINE_SHARDS n])
# Linux: one ctest entry per GoogleTest case; under a sanitizer one per program, but for
# REAL_TIME programs. win32: one entry per program, run under Wine.
# WINE_SERIAL: under Wine the tests write on the prefix's drive C:.
# REAL_TIME: the cases wait on real time; ctest starts them first, so that they do not end
# a run that has nothing else left to do.
# FIXED_PORTS: the UDP ports the tests bind on 127.0.0.1.
# WINE_SHARDS: under Wine the program's cases are split over n entries (GoogleTest's shards),
# so that its stories, which wait on real time, run side by side.
function(qev_add_test name)
  cmake_parse_arguments(T "WINE_SERIAL;REAL_TIME" "WINE_SHARDS" "SOURCES;LIBS;FIXED_PORTS"
                        ${ARGN})
  set(cost 0)
  if(T_REAL_TIME)
    set(cost 10)
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest_main qev_warnings)
  qev_test_compile(${name})
  set(alone OFF)
  if(T_FIXED_PORTS OR (CMAKE_CROSSCOMPILING AND T_WINE_SERIAL))
    set(alone ON)
  endif()
  set(locks)
  if(alone AND QEV_TESTS_ALONE)
    # On Linux both the listing of the cases and each case run in the namespace.
    if(CMAKE_CROSSCOMPILING)
      set(launcher ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/wine-own-run.sh ${QEV_WINE_PREFIX}
                   ${QEV_WINE_ARCH} ${QEV_WINE_PREFIX}-own/${name})
    else()
      set(launcher ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/netns-run.sh)
    endif()
    set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR "${launcher}")
  elseif(alone)
    foreach(port IN LISTS T_FIXED_PORTS)
      list(APPEND locks udp_port_${port})
    endforeach()
    if(CMAKE_CROSSCOMPILING AND T_WINE_SERIAL)
      list(APPEND locks wine_drive_c)
    endif()
  endif()
  if(CMAKE_CROSSCOMPILING)
    set(tests ${name})
    if(T_WINE_SHARDS GREATER 1)
      set(tests)
      math(EXPR last "${T_WINE_SHARDS} - 1")
      foreach(shard RANGE ${last})
        add_test(NAME ${name}_${shard} COMMAND ${name})
        set_tests_properties(${name}_${shard} PROPERTIES ENVIRONMENT
          "GTEST_TOTAL_SHARDS=${T_WINE_SHARDS};GTEST_SHARD_INDEX=${shard}")
        list(APPEND tests ${name}_${shard})
      endforeach()
    else()
      add_test(NAME ${name} COMMAND ${name})
    endif()
    set_property(TARGET ${name} PROPERTY QEV_TESTS ${tests})
    set_tests_properties(${tests} PROPERTIES TIMEOUT 300 LABELS wine COST ${cost})
    if(locks)
      set_tests_properties(${tests} PROPERTIES RESOURCE_LOCK "${locks}")
    endif()
  elseif(QEV_SANITIZE AND NOT T_REAL_TIME)
    # A sanitized process takes a tenth of a second to start and to check its memory at the
    # end, more than most cases of these programs take: each program runs whole, as under Wine.
    set(command $<TARGET_FILE:${name}>)
    if(alone AND QEV_TESTS_ALONE)
      set(command ${launcher} ${command})
    endif()
    add_test(NAME ${name} COMMAND ${command})
    set_tests_properties(${name} PROPERTIES TIMEOUT 300)
    if(locks)
      set_tests_properties(${name} PROPERTIES RESOURCE_LOCK "${locks}")
    endif()
  elseif(locks)
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
                         PROPERTIES TIMEOUT 120 COST ${cost} RESOURCE_LOCK "${locks}")
  else()
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 120 COST ${cost})
  endif()
endfunction()

# qev_wine_setup(test program COMMAND...): the test `test` runs a Wine program (reg, say) on
# the prefix that the test program `program` sees, before it runs.
function(qev_wine_setup test program)
  get_target_property(launcher ${program} CROSSCOMPILING_EMULATOR)
  if(launcher MATCHES "wine-own-run")
    # What the setup writes goes into the program's own state.
    list(APPEND launcher --setup)
  endif()
  add_test(NAME ${test} COMMAND ${launcher} ${ARGN})
  set_tests_properties(${test} PROPERTIES FIXTURES_SETUP ${test} LABELS wine)
  get_target_property(tests ${program} QEV_TESTS)
  set_tests_properties(${tests} PROPERTIES FIXTURES_REQUIRED ${test})
endfunction()
