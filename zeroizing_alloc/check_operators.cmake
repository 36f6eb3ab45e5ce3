# Run with -DNM=<nm> -DLIBRARY=<shared library>: fails when the library exports any global
# operator new/delete, or does not define its own.
set(operator_pattern "_Z(nw|na|dl|da)[a-zA-Z0-9_]*")

execute_process(COMMAND ${NM} -D --defined-only ${LIBRARY} OUTPUT_VARIABLE exported
                RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${NM} -D failed on ${LIBRARY}")
endif()
string(REGEX MATCHALL " [A-Za-z] ${operator_pattern}" leaks "${exported}")
if(leaks)
  message(FATAL_ERROR "${LIBRARY} exports global allocation functions:${leaks}")
endif()

execute_process(COMMAND ${NM} --defined-only ${LIBRARY} OUTPUT_VARIABLE defined)
foreach(symbol _Znwm _ZdlPv _ZdlPvm _ZnwmSt11align_val_t)
  if(NOT defined MATCHES " t ${symbol}\n")
    message(FATAL_ERROR "${LIBRARY} does not define its own ${symbol} as a local symbol")
  endif()
endforeach()
message(STATUS "${LIBRARY}: operator new/delete are its own and not exported")
