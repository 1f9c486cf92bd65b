# Deletes, from protoc's kavroapi.pb.cc, the static object that registers the
# schema's descriptors before main (KAVRO_LAZY_DESCRIPTORS in startup.cmake;
# the registration then happens on first use of reflection). The line must be
# there exactly once: a protoc that writes it differently fails the build
# instead of leaving the lever quietly undone. One of the version-tied pieces
# listed in src/kvapi/grpc_internals.h.
#   cmake -DFILE=<kavroapi.pb.cc> -P lazy_descriptors.cmake
set(token "static ::_pbi::AddDescriptorsRunner dynamic_init_dummy_")
file(READ "${FILE}" text)
string(FIND "${text}" "${token}" first)
string(FIND "${text}" "${token}" last REVERSE)
if(first EQUAL -1 OR NOT first EQUAL last)
  message(FATAL_ERROR "${FILE}: protoc's output no longer has one line with '${token}'; "
                      "see src/kvapi/grpc_internals.h before changing cmake/lazy_descriptors.cmake")
endif()
# The whole line: from after the previous line break to its own.
string(SUBSTRING "${text}" 0 ${first} head)
string(FIND "${head}" "\n" line_start REVERSE)
math(EXPR line_start "${line_start} + 1")
string(SUBSTRING "${head}" 0 ${line_start} head)
string(SUBSTRING "${text}" ${first} -1 tail)
string(FIND "${tail}" "\n" line_end)
math(EXPR line_end "${line_end} + 1")
string(SUBSTRING "${tail}" ${line_end} -1 tail)
string(FIND "${head}${tail}" "AddDescriptorsRunner" left)
if(NOT left EQUAL -1)
  message(FATAL_ERROR "${FILE}: a registration before main is left after the edit")
endif()
file(WRITE "${FILE}" "${head}${tail}")
