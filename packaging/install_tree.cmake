# Install-time half of packaging/CMakeLists.txt, run by `cmake --install` (and CPack) after the
# bundle and the browser extension are in place under $ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}:
# strips the bundle's binaries (when installing stripped), links the bundle and the browsers'
# folders to the one browser extension, and writes the host's manifests. Given:
#   QV_STRIP             the strip program
#   QV_HOST_MANIFESTS    the built qv-host-manifests
#   QV_APPEX             the extension bundle's Contents, relative to the application bundle's
#   QV_FIREFOX_ADDON_ID  the browser extension's Firefox add-on id
set(qv_root "$ENV{DESTDIR}")
set(qv_prefix "${qv_root}${CMAKE_INSTALL_PREFIX}")
set(qv_bundle "${qv_prefix}/lib/quorvalin/Quorvalin.app")
set(qv_extension "${qv_prefix}/share/webext/quorvalin")

# Shared libraries are loaded, never run: not executable.
file(GLOB qv_libraries LIST_DIRECTORIES false "${qv_bundle}/Contents/Frameworks/*.so*")
foreach(library IN LISTS qv_libraries)
  if(NOT IS_SYMLINK "${library}")
    file(CHMOD "${library}" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  endif()
endforeach()

# ELF files only, as Debian strips them: shared libraries keep their dynamic symbols.
if(CMAKE_INSTALL_DO_STRIP)
  file(GLOB_RECURSE qv_files LIST_DIRECTORIES false "${qv_bundle}/*")
  foreach(file IN LISTS qv_files)
    if(IS_SYMLINK "${file}")
      continue()
    endif()
    file(READ "${file}" magic LIMIT 4 HEX)
    if(NOT magic STREQUAL "7f454c46")
      continue()
    endif()
    set(how "")
    if(file MATCHES "\\.so(\\.[0-9]+)*$")
      set(how --strip-unneeded)
    endif()
    execute_process(COMMAND "${QV_STRIP}" ${how} --remove-section=.comment
                            --remove-section=.note "${file}"
                    RESULT_VARIABLE failed)
    if(failed)
      message(FATAL_ERROR "cannot strip ${file}")
    endif()
  endforeach()
endif()

# A relative symbolic link at `link` to `target` (both absolute, in the installed tree).
function(qv_link target link)
  get_filename_component(directory "${link}" DIRECTORY)
  file(RELATIVE_PATH relative "${directory}" "${target}")
  file(MAKE_DIRECTORY "${directory}")
  file(REMOVE "${link}")
  file(CREATE_LINK "${relative}" "${link}" SYMBOLIC)
  message(STATUS "Installing: ${link} -> ${relative}")
endfunction()

qv_link("${qv_extension}" "${qv_bundle}/${QV_APPEX}/Resources/browser-extension")
qv_link("${qv_extension}" "${qv_root}/usr/share/chromium/extensions/quorvalin")
qv_link("${qv_extension}"
        "${qv_root}/usr/share/mozilla/extensions/{ec8030f7-c20a-464f-9b0e-13a3a9e97384}/${QV_FIREFOX_ADDON_ID}")

execute_process(COMMAND "${QV_HOST_MANIFESTS}" "${qv_extension}/manifest.json"
                        "${CMAKE_INSTALL_PREFIX}/lib/quorvalin/Quorvalin.app/${QV_APPEX}/MacOS/quorvalin-browser-host"
                        "${qv_root}/"
                OUTPUT_VARIABLE written RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "the host's manifests could not be written")
endif()
message(STATUS "Installing: ${written}")
