# Run with -DNM=<nm> -DLIBRARY=<core library>: fails when the core's dynamic symbol table holds
# anything but the flat C interface and the glue functions. Any other exported symbol (template
# code, a vtable, a static of Asio or the standard library) could be taken over by another copy in
# the process, and the core's blocks would then be released by code that does not wipe them.
execute_process(COMMAND ${NM} -D --defined-only ${LIBRARY} OUTPUT_VARIABLE exported
                RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${NM} -D failed on ${LIBRARY}")
endif()
string(REGEX MATCHALL "[^\n]+" lines "${exported}")
set(foreign "")
set(count 0)
foreach(line IN LISTS lines)
  string(REGEX REPLACE "^.* " "" symbol "${line}")
  if(symbol MATCHES "^(qv_autofill_.*|appGroupId|appBundleIdentifier|appGroupContainerPath|freeObjCString)$")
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
