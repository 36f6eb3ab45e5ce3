# Run with -DNM=<nm> -DLIBRARY=<shared library> [-DONLY=<regex>]: fails when the library exports
# any global operator new/delete, when it does not define its own as local symbols, or, with ONLY,
# when it exports a symbol that does not match ONLY. An exported operator would replace the
# operators of the whole process; any other exported symbol (template code, a vtable, a static of
# Asio or the standard library) could be taken over by another copy in the process, and the
# library's blocks would then be released by code that does not wipe them.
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

if(ONLY)
  string(REGEX MATCHALL "[^\n]+" lines "${exported}")
  set(foreign "")
  set(count 0)
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "^.* " "" symbol "${line}")
    if(symbol MATCHES "^(${ONLY})$")
      math(EXPR count "${count} + 1")
    else()
      string(APPEND foreign " ${symbol}")
    endif()
  endforeach()
  if(foreign)
    message(FATAL_ERROR "${LIBRARY} exports symbols outside its interface:${foreign}")
  endif()
  if(count EQUAL 0)
    message(FATAL_ERROR "${LIBRARY} exports none of its interface")
  endif()
  message(STATUS "${LIBRARY} exports its ${count} interface symbols and nothing else")
endif()
message(STATUS "${LIBRARY}: operator new/delete are its own and not exported")
