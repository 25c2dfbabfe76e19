# qev_check_exports(target deffile [NAME test])
# Adds a test that reads the export table of the built DLL with the cross objdump and checks
# that its names are exactly those the .def file lists, undecorated (no @N, no leading
# underscore), each at the ordinal the .def gives it. Runs on the build host, not under Wine.
#
# On 32-bit Windows, when QEV_STDCALL_BYTES_<target> below lists the DLL's exports, a second
# test <test>_stdcall checks that each export is stdcall and pops the number of argument bytes
# the table gives (4 per 32-bit argument): the decorated symbol _Name@N at the export's
# address, and every `ret $N` of its code. So a wrong argument list shows even where 32-bit
# Wine cannot run the DLL. A third test proves that check fails on a table that is wrong.
#
# The same file is the tests' script: cmake -DQEV_DLL=.. -DQEV_DEF=.. -DQEV_OBJDUMP=..
# [-DQEV_NM=.. -DQEV_STDCALL=name=bytes,...] -P it.

if(NOT CMAKE_SCRIPT_MODE_FILE)
  include_guard(GLOBAL)

  # Stack bytes of each export, per DLL target. A driver adds its own table here.
  set(QEV_STDCALL_BYTES_QevMaster
      WindowHandle=4 PostRecebido=0 OpenDevice=4 SetNumSlaves=4 CloseDevice=0
      VersaoDaMaster=0 VersaoDaDLL=0 VersaoDoDevice=0 VersaoQevMaster=0 VersaoDLL=0
      ConfiguraSlave=8 ConfigConcentradorQev=16 AutorizacaAbastecimento=12
      ProgramaPrePago=20 TravaBomba=8 DesTravaBomba=8 SolicitaVersaoSlave=4 TrocaPreco=20
      SolicitaUltimoAbastecimento=12 SolicitaPrecoPorLitro=12 SolicitaTotalizador=12
      ConfigTotalizador=16 ObtemStatusBomba=8 CmdEspecial=28)
  # The pump-module driver and its simulator build: the 27 exports that the header declares.
  set(QEV_STDCALL_BYTES_Vormic
      WindowHandle=4 PostRecebido=0 OpenDevice=4 CloseDevice=0 SalvaTag=20 TestaTag=12
      ProcuraTag=8 ObtemUltimoVolume=12 ObtemTotalizador=12 ObtemPrecoPorLitro=12
      TrocaPrecoPorLitro=20 SetaPrePago=20 AutorizaAbastecimento=12 TravaBomba=12
      DestravaBomba=12 ObtemStatusBomba=8 ObtemNumAbastOff=4 LimpaAbastFlash=4 ArmazenaCrcTab=8
      ObtemAbastFlash=8 ApagaTabFrentista=4 ConfiguraJex=16 ObtemConfiguracaoJex=4
      ObtemAbastecimento=4 CmdEspecial=28 VersaoDll=0 AlteraFlagTag=12)
  set(QEV_STDCALL_BYTES_VormicSim ${QEV_STDCALL_BYTES_Vormic})

  # qev_export_library(target deffile): the library exports exactly what the .def lists. On
  # 32-bit Windows the .def names each stdcall export with its stack size, so a wrong argument
  # list fails the link, and --kill-at exports it by its plain name; 64-bit Windows has one
  # calling convention and no stack sizes in names. On POSIX only the exports leave the
  # library. With tests, the export checks below.
  function(qev_export_library target deffile)
    if(WIN32)
      set_target_properties(${target} PROPERTIES PREFIX "")
      if(CMAKE_SIZEOF_VOID_P EQUAL 4)
        target_sources(${target} PRIVATE ${deffile})
        target_link_options(${target} PRIVATE -Wl,--kill-at)
      else()
        file(READ ${deffile} _def)
        string(REGEX REPLACE "@[0-9]+" "" _def "${_def}")
        get_filename_component(_name ${deffile} NAME)
        file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/${_name} "${_def}")
        target_sources(${target} PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/${_name})
      endif()
      if(BUILD_TESTING)
        qev_check_exports(${target} ${deffile})
      endif()
    else()
      target_link_options(${target} PRIVATE -Wl,--exclude-libs,ALL)
    endif()
  endfunction()

  function(qev_check_exports target deffile)
    cmake_parse_arguments(E "" "NAME" "" ${ARGN})
    if(NOT E_NAME)
      set(E_NAME ${target}_exports)
    endif()
    find_program(QEV_OBJDUMP NAMES ${CMAKE_OBJDUMP} i686-w64-mingw32-objdump REQUIRED)
    # A plain command, not a target: ctest runs it natively, without the Wine emulator.
    add_test(NAME ${E_NAME}
             COMMAND ${CMAKE_COMMAND} -DQEV_DLL=$<TARGET_FILE:${target}> -DQEV_DEF=${deffile}
                     -DQEV_OBJDUMP=${QEV_OBJDUMP} -P ${CMAKE_CURRENT_FUNCTION_LIST_FILE})
    set_tests_properties(${E_NAME} PROPERTIES LABELS native)

    if(CMAKE_SIZEOF_VOID_P EQUAL 4 AND DEFINED QEV_STDCALL_BYTES_${target})
      find_program(QEV_NM NAMES ${CMAKE_NM} i686-w64-mingw32-nm REQUIRED)
      set(_table ${QEV_STDCALL_BYTES_${target}})
      # The same table with the first export's size off by one argument.
      list(GET _table 0 _first)
      string(REGEX MATCH "[0-9]+$" _bytes "${_first}")
      math(EXPR _bytes "${_bytes} + 4")
      string(REGEX REPLACE "=[0-9]+$" "=${_bytes}" _first "${_first}")
      set(_wrong ${_table})
      list(REMOVE_AT _wrong 0)
      list(PREPEND _wrong "${_first}")
      foreach(_case stdcall stdcall_detects_wrong_size)
        if(_case STREQUAL stdcall)
          list(JOIN _table "," _arg)
        else()
          list(JOIN _wrong "," _arg)
        endif()
        add_test(NAME ${E_NAME}_${_case}
                 COMMAND ${CMAKE_COMMAND} -DQEV_DLL=$<TARGET_FILE:${target}> -DQEV_DEF=${deffile}
                         -DQEV_OBJDUMP=${QEV_OBJDUMP} -DQEV_NM=${QEV_NM} -DQEV_STDCALL=${_arg}
                         -P ${CMAKE_CURRENT_FUNCTION_LIST_FILE})
        set_tests_properties(${E_NAME}_${_case} PROPERTIES LABELS native)
      endforeach()
      # Passes only on the line that names the wrong size, not on any failure.
      string(REGEX REPLACE "=.*" "" _name "${_first}")
      set_tests_properties(${E_NAME}_stdcall_detects_wrong_size PROPERTIES
        PASS_REGULAR_EXPRESSION "${_name}: pops [0-9]+ bytes, the table says ${_bytes}")
    endif()
  endfunction()
  return()
endif()

# ---- script mode --------------------------------------------------------------------------

foreach(_v QEV_DLL QEV_DEF QEV_OBJDUMP)
  if(NOT ${_v})
    message(FATAL_ERROR "${_v} not given")
  endif()
endforeach()

# The .def: after EXPORTS, one export a line: `name[=internal] [@ordinal [NONAME]] [DATA|PRIVATE]`.
# Without "=internal" a decorated name (FT_Read@16, with --kill-at) exports as its bare name.
file(STRINGS ${QEV_DEF} _lines)
set(_in_exports FALSE)
set(_expected "")
foreach(_line IN LISTS _lines)
  string(REGEX REPLACE ";.*" "" _line "${_line}")
  string(STRIP "${_line}" _line)
  if(_line STREQUAL "")
    continue()
  endif()
  if(_line MATCHES "^(LIBRARY|NAME|DESCRIPTION|VERSION|HEAPSIZE|STACKSIZE|SECTIONS)([ \t]|$)")
    set(_in_exports FALSE)
    continue()
  endif()
  if(_line MATCHES "^EXPORTS([ \t]+(.*))?$")
    set(_in_exports TRUE)
    set(_line "${CMAKE_MATCH_2}")
    if(_line STREQUAL "")
      continue()
    endif()
  endif()
  if(NOT _in_exports)
    continue()
  endif()
  string(REGEX REPLACE "[ \t]*=[ \t]*" "=" _line "${_line}")
  string(REGEX REPLACE "[ \t]+" ";" _tokens "${_line}")
  list(GET _tokens 0 _name)
  if(_name MATCHES "^([^=]+)=")
    set(_name "${CMAKE_MATCH_1}")
  else()
    string(REGEX REPLACE "@[0-9]+$" "" _name "${_name}")
  endif()
  set(_ordinal "")
  if(_line MATCHES "[ \t;]@[ \t]*([0-9]+)")
    set(_ordinal "${CMAKE_MATCH_1}")
  endif()
  if(_line MATCHES "NONAME")
    set(_name "")
  endif()
  list(APPEND _expected "${_name}|${_ordinal}")
endforeach()
if(NOT _expected)
  message(FATAL_ERROR "${QEV_DEF}: no exports listed")
endif()

execute_process(COMMAND ${QEV_OBJDUMP} -p ${QEV_DLL} OUTPUT_VARIABLE _dump
                RESULT_VARIABLE _rc ERROR_VARIABLE _err)
if(NOT _rc EQUAL 0)
  message(FATAL_ERROR "${QEV_OBJDUMP} -p ${QEV_DLL} failed: ${_err}")
endif()

# objdump: "Ordinal base" and the "[Ordinal/Name Pointer] Table" whose rows read
# "[ i] name" (i = ordinal - base) or, in newer binutils, "[ i] +base[ o] name".
if(NOT _dump MATCHES "Ordinal Base[ \t]+([0-9]+)")
  message(FATAL_ERROR "${QEV_DLL} has no export table")
endif()
set(_base "${CMAKE_MATCH_1}")
string(REGEX REPLACE ".*\\[Ordinal/Name Pointer\\] Table[^\n]*\n" "" _table "${_dump}")
string(REPLACE "\n" ";" _rows "${_table}")
set(_actual "")
foreach(_row IN LISTS _rows)
  if(_row MATCHES "^[ \t]*\\[[ \t]*([0-9]+)\\][ \t]+\\+base\\[[ \t]*([0-9]+)\\][ \t]+[0-9a-fA-F]+[ \t]+(.+)$")
    set(_ord "${CMAKE_MATCH_2}")
    set(_name "${CMAKE_MATCH_3}")
  elseif(_row MATCHES "^[ \t]*\\[[ \t]*([0-9]+)\\][ \t]+(.+)$")
    math(EXPR _ord "${CMAKE_MATCH_1} + ${_base}")
    set(_name "${CMAKE_MATCH_2}")
  else()
    break()
  endif()
  string(STRIP "${_name}" _name)
  list(APPEND _actual "${_name}|${_ord}")
endforeach()

# ---- stack sizes of stdcall exports (32-bit) ------------------------------------------------

if(QEV_STDCALL)
  if(NOT QEV_NM)
    message(FATAL_ERROR "QEV_NM not given")
  endif()
  # Export Address Table rows: "[ i] +base[ o] rva Export RVA" (older binutils: "[ i] rva ...").
  if(NOT _dump MATCHES "ImageBase[ \t]+([0-9a-fA-F]+)")
    message(FATAL_ERROR "${QEV_DLL}: no ImageBase in the headers")
  endif()
  math(EXPR _image_base "0x${CMAKE_MATCH_1}")
  string(REGEX MATCH "Export Address Table -- Ordinal Base[^\n]*\n(([ \t]*\\[[^\n]*\n)*)" _eat
         "${_dump}")
  string(REPLACE "\n" ";" _eat_rows "${CMAKE_MATCH_1}")
  foreach(_row IN LISTS _eat_rows)
    if(_row MATCHES "^[ \t]*\\[[ \t]*([0-9]+)\\][ \t]+(\\+base\\[[ \t]*([0-9]+)\\][ \t]+)?([0-9a-fA-F]+)[ \t]+Export RVA")
      if(CMAKE_MATCH_3)
        set(_ord "${CMAKE_MATCH_3}")
      else()
        math(EXPR _ord "${CMAKE_MATCH_1} + ${_base}")
      endif()
      math(EXPR _rva_${_ord} "0x${CMAKE_MATCH_4}")
    endif()
  endforeach()

  # The symbols _Name@N: the compiler's decoration of each stdcall function.
  execute_process(COMMAND ${QEV_NM} ${QEV_DLL} OUTPUT_VARIABLE _syms RESULT_VARIABLE _rc
                  ERROR_VARIABLE _err)
  if(NOT _rc EQUAL 0 OR NOT _syms MATCHES "[0-9a-fA-F]+ [A-Za-z] ")
    message(FATAL_ERROR "${QEV_NM} ${QEV_DLL}: no symbol table (was it stripped?) ${_err}")
  endif()
  string(REPLACE "\n" ";" _sym_rows "${_syms}")

  string(REPLACE "," ";" _table "${QEV_STDCALL}")
  set(_faults "")
  set(_returns 0)
  set(_low "")
  set(_high "")
  foreach(_entry IN LISTS _table)
    if(NOT _entry MATCHES "^([A-Za-z_][A-Za-z0-9_]*)=([0-9]+)$")
      message(FATAL_ERROR "bad table entry: ${_entry}")
    endif()
    set(_name "${CMAKE_MATCH_1}")
    set(_want "${CMAKE_MATCH_2}")
    set(_ord "")
    foreach(_a IN LISTS _actual)
      if(_a MATCHES "^${_name}\\|([0-9]+)$")
        set(_ord "${CMAKE_MATCH_1}")
      endif()
    endforeach()
    if(_ord STREQUAL "" OR NOT DEFINED _rva_${_ord})
      string(APPEND _faults "  ${_name}: not exported\n")
      continue()
    endif()
    math(EXPR _address "${_image_base} + ${_rva_${_ord}}")
    # The decorated symbol at the export's address.
    set(_decorated "")
    foreach(_row IN LISTS _sym_rows)
      if(_row MATCHES "^([0-9a-fA-F]+) [Tt] _${_name}@([0-9]+)$")
        math(EXPR _at "0x${CMAKE_MATCH_1}")
        if(_at EQUAL _address)
          set(_decorated "${CMAKE_MATCH_2}")
        endif()
      endif()
    endforeach()
    if(_decorated STREQUAL "")
      string(APPEND _faults "  ${_name}: no stdcall symbol _${_name}@N at the export's address\n")
      continue()
    endif()
    if(NOT _decorated EQUAL _want)
      string(APPEND _faults "  ${_name}: pops ${_decorated} bytes, the table says ${_want}\n")
      continue()
    endif()
    set(_address_${_name} "${_address}")
    if(_low STREQUAL "" OR _address LESS _low)
      set(_low "${_address}")
    endif()
    if(_high STREQUAL "" OR _address GREATER _high)
      set(_high "${_address}")
    endif()
  endforeach()

  # The code itself: every return of an export's own body pops what its symbol says. A body
  # that ends in a jump to the driver's member function returns there, and shows no ret.
  if(NOT _low STREQUAL "")
    math(EXPR _start "${_low}" OUTPUT_FORMAT HEXADECIMAL)
    math(EXPR _stop "${_high} + 0x400" OUTPUT_FORMAT HEXADECIMAL)
    execute_process(COMMAND ${QEV_OBJDUMP} -d --no-show-raw-insn --start-address=${_start}
                            --stop-address=${_stop} ${QEV_DLL}
                    OUTPUT_VARIABLE _code RESULT_VARIABLE _rc ERROR_VARIABLE _err)
    if(NOT _rc EQUAL 0)
      message(FATAL_ERROR "${QEV_OBJDUMP} -d ${QEV_DLL} failed: ${_err}")
    endif()
    string(REPLACE "\n" ";" _code_rows "${_code}")
    set(_in "")
    set(_returns 0)
    foreach(_row IN LISTS _code_rows)
      if(_row MATCHES "^[0-9a-fA-F]+ <_([A-Za-z0-9_]+)@([0-9]+)>:$")
        set(_in "${CMAKE_MATCH_1}")
        set(_in_bytes "${CMAKE_MATCH_2}")
      elseif(_row MATCHES "^[0-9a-fA-F]+ <")
        set(_in "")
      elseif(NOT _in STREQUAL "" AND DEFINED _address_${_in})
        if(_row MATCHES "\tret[lw]?[ \t]+\\$(0x[0-9a-fA-F]+)")
          math(EXPR _popped "${CMAKE_MATCH_1}")
        elseif(_row MATCHES "\tret[lw]?[ \t]*$")
          set(_popped 0)
        else()
          continue()
        endif()
        math(EXPR _returns "${_returns} + 1")
        if(NOT _popped EQUAL _in_bytes)
          string(APPEND _faults "  ${_in}: returns with ret ${_popped}, its symbol says ${_in_bytes}\n")
        endif()
      endif()
    endforeach()
  endif()

  if(_faults)
    message(FATAL_ERROR "${QEV_DLL} stack sizes do not match the table:\n${_faults}")
  endif()
  list(LENGTH _table _count)
  message(STATUS "${QEV_DLL}: ${_count} stdcall exports pop the bytes the table gives "
                 "(${_returns} returns read in their code)")
  return()
endif()

# ---- names and ordinals -------------------------------------------------------------------

set(_faults "")
foreach(_a IN LISTS _actual)
  string(REGEX REPLACE "\\|.*" "" _name "${_a}")
  if(_name MATCHES "@[0-9]+$" OR _name MATCHES "^_")
    string(APPEND _faults "  decorated export: ${_name}\n")
  endif()
endforeach()
set(_actual_names "")
foreach(_a IN LISTS _actual)
  string(REGEX REPLACE "\\|.*" "" _n "${_a}")
  list(APPEND _actual_names "${_n}")
endforeach()
foreach(_e IN LISTS _expected)
  string(REGEX REPLACE "\\|.*" "" _name "${_e}")
  string(REGEX REPLACE ".*\\|" "" _ord "${_e}")
  if(_name STREQUAL "")
    continue()  # exported by ordinal only
  endif()
  list(FIND _actual_names "${_name}" _i)
  if(_i EQUAL -1)
    string(APPEND _faults "  missing: ${_name}\n")
  elseif(NOT _ord STREQUAL "")
    list(GET _actual ${_i} _a)
    string(REGEX REPLACE ".*\\|" "" _got "${_a}")
    if(NOT _got EQUAL _ord)
      string(APPEND _faults "  ${_name}: ordinal ${_got}, the .def says ${_ord}\n")
    endif()
  endif()
endforeach()
set(_expected_names "")
foreach(_e IN LISTS _expected)
  string(REGEX REPLACE "\\|.*" "" _n "${_e}")
  list(APPEND _expected_names "${_n}")
endforeach()
foreach(_name IN LISTS _actual_names)
  list(FIND _expected_names "${_name}" _i)
  if(_i EQUAL -1)
    string(APPEND _faults "  not in the .def: ${_name}\n")
  endif()
endforeach()

if(_faults)
  message(FATAL_ERROR "${QEV_DLL} exports do not match ${QEV_DEF}:\n${_faults}")
endif()
list(LENGTH _actual _count)
message(STATUS "${QEV_DLL}: ${_count} exports match ${QEV_DEF}")
