# One source tree for Linux and Windows. A source file under a folder's win/
# directory is the Windows implementation of the file of the same name beside
# it: on Windows it takes that file's place, elsewhere it is left out. A
# Windows-only file has no namesake and is simply added there; a Linux-only
# file without a Windows counterpart is named in KAVRO_LINUX_ONLY_SOURCES.
# Headers are shared: the interfaces stay one.
#
# kavro_platform_sources(<list variable>) filters a globbed source list.
set(KAVRO_LINUX_ONLY_SOURCES
  src/base/dir_listing.cc  # directory descriptors; the Windows code lists by path
  src/host/socket_diag.cc  # netlink; Windows asks the IP helper (host/win/socket_table.cc)
  src/host/temp_files.cc   # directory descriptors and signals; Windows replaces files in host/win/atomic_file.cc
)

function(kavro_platform_sources var)
  set(sources ${${var}})
  set(windows ${sources})
  list(FILTER windows INCLUDE REGEX "/win/[^/]+\\.cc$")
  if(WIN32)
    foreach(file IN LISTS windows)
      string(REGEX REPLACE "/win/([^/]+)$" "/\\1" namesake ${file})
      list(REMOVE_ITEM sources ${namesake})
    endforeach()
    get_filename_component(root ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/.. ABSOLUTE)
    foreach(file IN LISTS KAVRO_LINUX_ONLY_SOURCES)
      list(REMOVE_ITEM sources ${root}/${file})
    endforeach()
  else()
    list(REMOVE_ITEM sources ${windows})
  endif()
  set(${var} ${sources} PARENT_SCOPE)
endfunction()
