# Test programs that bind a fixed UDP port each run in a network namespace of their own where
# the kernel allows one, so that they run in parallel; elsewhere they hold a lock on the port.
if(NOT CMAKE_CROSSCOMPILING)
  execute_process(COMMAND ${CMAKE_CURRENT_LIST_DIR}/netns-run.sh true
                  RESULT_VARIABLE _netns_rc OUTPUT_QUIET ERROR_QUIET)
  if(_netns_rc EQUAL 0)
    set(QEV_NETNS_LAUNCHER ${CMAKE_CURRENT_LIST_DIR}/netns-run.sh)
    message(STATUS "Tests on fixed ports: a network namespace each")
  else()
    set(QEV_NETNS_LAUNCHER "")
    message(STATUS "Tests on fixed ports: one at a time (no network namespace here)")
  endif()
endif()

# qev_add_test(name SOURCES ... LIBS ... [WINE_SERIAL] [FIXED_PORTS port...])
# Linux: one ctest entry per GoogleTest case. win32: one entry per program, run under Wine.
# FIXED_PORTS: the UDP ports the tests bind on 127.0.0.1.
function(qev_add_test name)
  cmake_parse_arguments(T "WINE_SERIAL" "" "SOURCES;LIBS;FIXED_PORTS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest_main qev_warnings)
  # Test code is compiled without optimisation: it halves the build, and the code under test
  # keeps the build type's flags in its own libraries.
  target_compile_options(${name} PRIVATE -O0)
  set(locks)
  if(T_FIXED_PORTS AND QEV_NETNS_LAUNCHER)
    # Both the listing of the cases and each case run in the namespace.
    set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR ${QEV_NETNS_LAUNCHER})
  else()
    foreach(port IN LISTS T_FIXED_PORTS)
      list(APPEND locks udp_port_${port})
    endforeach()
  endif()
  if(CMAKE_CROSSCOMPILING)
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES TIMEOUT 300 LABELS wine)
    if(T_WINE_SERIAL)
      # These write under the Wine prefix's own C: drive.
      list(APPEND locks wine_drive_c)
    endif()
    if(locks)
      set_tests_properties(${name} PROPERTIES RESOURCE_LOCK "${locks}")
    endif()
  elseif(locks)
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 120 RESOURCE_LOCK "${locks}")
  else()
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 120)
  endif()
endfunction()
