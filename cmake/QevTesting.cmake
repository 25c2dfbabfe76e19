# qev_add_test(name SOURCES ... LIBS ... [WINE_SERIAL] [RESOURCE_LOCK lock...])
# Linux: one ctest entry per GoogleTest case. win32: one entry per program, run under Wine.
# RESOURCE_LOCK: what the tests hold alone (a fixed port, say), so that ctest never runs two
# of them at once.
function(qev_add_test name)
  cmake_parse_arguments(T "WINE_SERIAL" "" "SOURCES;LIBS;RESOURCE_LOCK" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest_main qev_warnings)
  # Test code is compiled without optimisation: it halves the build, and the code under test
  # keeps the build type's flags in its own libraries.
  target_compile_options(${name} PRIVATE -O0)
  set(locks ${T_RESOURCE_LOCK})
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
