# Application bundles laid out in the build tree, relocatable as a whole.
#
#   qv_bundle_app(TARGET <target> BUNDLE <Name.app> INFO_PLIST <template>
#                 [ENTITLEMENTS <template>])
#       declares the bundle ${CMAKE_BINARY_DIR}/<Name.app> and the custom target <target> (part of
#       ALL) that builds everything in it. The templates become Contents/Info.plist and
#       Contents/Resources/Entitlements.plist (configure_file, @ONLY).
#   qv_bundle_add_executable(TARGET <target> EXECUTABLE <exe> DESTINATION <dir in bundle>
#                            [NO_LINK])
#       copies executable target <exe> to <bundle>/<dir>/ whenever it is rebuilt, with every
#       shared library of this build that it needs (found from its dynamic section, recursively)
#       in <bundle>/Contents/Frameworks/. The copies find each other through $ORIGIN-relative run
#       paths only, so a copy of the whole bundle elsewhere runs unchanged. Unless NO_LINK is
#       given, ${CMAKE_BINARY_DIR}/bin/<exe> becomes a relative symbolic link to the copy.
#   qv_bundle_add_resource(TARGET <target> FILES <file>... DESTINATION <dir in bundle>
#                          [RENAME <name>] [CONFIGURE])
#       copies files into <bundle>/<dir>/ (RENAME: under another name; one file only). With
#       CONFIGURE each file is a configure_file template (@ONLY) first.
#
# Templates see the caller's variables and these:
#   QV_TEAM_PREFIX     the developer team's prefix (cache variable, default QV7TEAM01)
#   QV_DESKTOP_BUNDLE_ID  com.quorvalin.desktop
#   QV_APP_GROUP       the application group: ${QV_TEAM_PREFIX}.com.quorvalin.desktop
#   QV_BUNDLE_VERSION  the project's version
#
# qv_bundle_app must come before the other two for the same target. Each function may be called
# from any directory; the add_* functions make a small custom target in the caller's directory
# and hang it under <target>.

if(CMAKE_SCRIPT_MODE_FILE AND DEFINED QV_BUNDLE_EXECUTABLE)
  # Build-time half of qv_bundle_add_executable, run as `cmake -P` with:
  #   QV_BUNDLE_EXECUTABLE  the built executable
  #   QV_BUNDLE_DESTINATION its directory in the bundle
  #   QV_BUNDLE_FRAMEWORKS  the bundle's Contents/Frameworks
  #   QV_BUNDLE_RUNPATH     the copy's run path relative to $ORIGIN, e.g. ../Frameworks
  #   QV_BUNDLE_BUILD_ROOT  libraries under this directory are the build's own and get bundled
  #   QV_BUNDLE_LINK        the symbolic link to make (may be empty)
  #
  # Copies go to a temporary name first and are renamed into place, so that two executables
  # bundling the same library at once never leave a half-written file.
  function(_qv_bundle_install_file source directory runpath)
    get_filename_component(name "${source}" NAME)
    file(MAKE_DIRECTORY "${directory}")
    string(RANDOM LENGTH 8 nonce)
    set(staged "${directory}/.${name}.${nonce}")
    file(COPY_FILE "${source}" "${staged}")
    file(READ_ELF "${staged}" RUNPATH current)
    if(current)
      # Only ever shorter than the build's absolute paths (the executable's entry is reserved in
      # its BUILD_RPATH), so the dynamic section is rewritten in place.
      file(RPATH_SET FILE "${staged}" NEW_RPATH "${runpath}")
    endif()
    file(RENAME "${staged}" "${directory}/${name}")
  endfunction()

  _qv_bundle_install_file("${QV_BUNDLE_EXECUTABLE}" "${QV_BUNDLE_DESTINATION}"
                          "$ORIGIN/${QV_BUNDLE_RUNPATH}")
  file(GET_RUNTIME_DEPENDENCIES EXECUTABLES "${QV_BUNDLE_EXECUTABLE}"
       RESOLVED_DEPENDENCIES_VAR resolved UNRESOLVED_DEPENDENCIES_VAR unresolved)
  foreach(library IN LISTS resolved)
    string(FIND "${library}" "${QV_BUNDLE_BUILD_ROOT}/" at)
    if(at EQUAL 0)
      _qv_bundle_install_file("${library}" "${QV_BUNDLE_FRAMEWORKS}" "$ORIGIN")
    endif()
  endforeach()
  if(unresolved)
    message(FATAL_ERROR "${QV_BUNDLE_EXECUTABLE} needs libraries that cannot be found: "
                        "${unresolved}")
  endif()
  if(QV_BUNDLE_LINK)
    get_filename_component(name "${QV_BUNDLE_EXECUTABLE}" NAME)
    get_filename_component(link_directory "${QV_BUNDLE_LINK}" DIRECTORY)
    file(RELATIVE_PATH target "${link_directory}" "${QV_BUNDLE_DESTINATION}/${name}")
    file(MAKE_DIRECTORY "${link_directory}")
    file(REMOVE "${QV_BUNDLE_LINK}")
    file(CREATE_LINK "${target}" "${QV_BUNDLE_LINK}" SYMBOLIC)
  endif()
  return()
endif()

set(QV_TEAM_PREFIX "QV7TEAM01" CACHE STRING
    "The developer team's prefix of the application group shared by the bundle's programs")
set(QV_DESKTOP_BUNDLE_ID "com.quorvalin.desktop")
set(QV_APP_GROUP "${QV_TEAM_PREFIX}.${QV_DESKTOP_BUNDLE_ID}")
set(QV_BUNDLE_VERSION "${PROJECT_VERSION}")

function(_qv_bundle_directory target out)
  get_property(directory GLOBAL PROPERTY QV_BUNDLE_DIRECTORY_${target})
  if(NOT directory)
    message(FATAL_ERROR "No bundle declared for '${target}': call qv_bundle_app(TARGET ${target} "
                        "...) first (apps/CMakeLists.txt adds quorvalin_desktop, which declares "
                        "Quorvalin.app, before the programs that go into it)")
  endif()
  set(${out} "${directory}" PARENT_SCOPE)
endfunction()

function(qv_bundle_app)
  cmake_parse_arguments(A "" "TARGET;BUNDLE;INFO_PLIST;ENTITLEMENTS" "" ${ARGN})
  if(NOT A_TARGET OR NOT A_BUNDLE OR NOT A_INFO_PLIST)
    message(FATAL_ERROR "qv_bundle_app needs TARGET, BUNDLE and INFO_PLIST")
  endif()
  set_property(GLOBAL PROPERTY QV_BUNDLE_DIRECTORY_${A_TARGET} "${CMAKE_BINARY_DIR}/${A_BUNDLE}")
  add_custom_target(${A_TARGET} ALL)
  qv_bundle_add_resource(TARGET ${A_TARGET} FILES ${A_INFO_PLIST} DESTINATION Contents
                         RENAME Info.plist CONFIGURE)
  if(A_ENTITLEMENTS)
    qv_bundle_add_resource(TARGET ${A_TARGET} FILES ${A_ENTITLEMENTS}
                           DESTINATION Contents/Resources RENAME Entitlements.plist CONFIGURE)
  endif()
endfunction()

function(qv_bundle_add_resource)
  cmake_parse_arguments(A "CONFIGURE" "TARGET;DESTINATION;RENAME" "FILES" ${ARGN})
  _qv_bundle_directory(${A_TARGET} bundle)
  list(LENGTH A_FILES count)
  if(A_RENAME AND NOT count EQUAL 1)
    message(FATAL_ERROR "qv_bundle_add_resource: RENAME takes exactly one file")
  endif()
  set(outputs "")
  foreach(file IN LISTS A_FILES)
    get_filename_component(source "${file}" ABSOLUTE)
    get_filename_component(name "${file}" NAME)
    if(A_RENAME)
      set(name "${A_RENAME}")
    endif()
    if(A_CONFIGURE)
      set(configured "${CMAKE_CURRENT_BINARY_DIR}/qv_bundle/${A_DESTINATION}/${name}")
      configure_file("${source}" "${configured}" @ONLY)
      set(source "${configured}")
    endif()
    set(output "${bundle}/${A_DESTINATION}/${name}")
    add_custom_command(OUTPUT "${output}"
                       COMMAND ${CMAKE_COMMAND} -E make_directory "${bundle}/${A_DESTINATION}"
                       COMMAND ${CMAKE_COMMAND} -E copy_if_different "${source}" "${output}"
                       DEPENDS "${source}" VERBATIM)
    list(APPEND outputs "${output}")
  endforeach()
  list(GET A_FILES 0 first)
  get_filename_component(first "${first}" NAME)
  string(MAKE_C_IDENTIFIER "${A_TARGET}_${A_DESTINATION}_${first}" resource_target)
  add_custom_target(${resource_target} ALL DEPENDS ${outputs})
  add_dependencies(${A_TARGET} ${resource_target})
endfunction()

function(qv_bundle_add_executable)
  cmake_parse_arguments(A "NO_LINK" "TARGET;EXECUTABLE;DESTINATION" "" ${ARGN})
  _qv_bundle_directory(${A_TARGET} bundle)
  get_target_property(name ${A_EXECUTABLE} OUTPUT_NAME)
  if(NOT name)
    set(name ${A_EXECUTABLE})
  endif()
  set(destination "${bundle}/${A_DESTINATION}")
  file(RELATIVE_PATH runpath "${destination}" "${bundle}/Contents/Frameworks")
  # Reserves room for the relative entry in the dynamic section that the copy rewrites; the
  # executable in its build directory ignores it.
  set_property(TARGET ${A_EXECUTABLE} APPEND PROPERTY BUILD_RPATH "$ORIGIN/${runpath}")
  set(link "")
  if(NOT A_NO_LINK)
    set(link "${CMAKE_BINARY_DIR}/bin/${name}")
  endif()
  add_custom_command(OUTPUT "${destination}/${name}"
                     COMMAND ${CMAKE_COMMAND} -DQV_BUNDLE_EXECUTABLE=$<TARGET_FILE:${A_EXECUTABLE}>
                             "-DQV_BUNDLE_DESTINATION=${destination}"
                             "-DQV_BUNDLE_FRAMEWORKS=${bundle}/Contents/Frameworks"
                             "-DQV_BUNDLE_RUNPATH=${runpath}"
                             "-DQV_BUNDLE_BUILD_ROOT=${CMAKE_BINARY_DIR}"
                             "-DQV_BUNDLE_LINK=${link}" -P "${CMAKE_CURRENT_FUNCTION_LIST_FILE}"
                     DEPENDS ${A_EXECUTABLE} "${CMAKE_CURRENT_FUNCTION_LIST_FILE}" VERBATIM)
  add_custom_target(${A_EXECUTABLE}_in_bundle ALL DEPENDS "${destination}/${name}")
  add_dependencies(${A_TARGET} ${A_EXECUTABLE}_in_bundle)
endfunction()
