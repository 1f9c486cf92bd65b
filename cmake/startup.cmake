# Process start-up of the client. kavroctl runs one command per process (and
# one per TAB of shell completion), so the dynamic loader's work before main is
# most of the cost of a command: bench/startup.sh measures it.

# fmt, yaml-cpp and zlib linked statically and spdlog header-only, so that none
# of their shared libraries is loaded and relocated at every start. fmt's compiled part is built here from
# its packaged headers. FMT_SHARED stays defined for the objects that include
# fmt: on this platform it only sets default visibility, and objects compiled
# either way link alike. Rewrites the links of every target made so far (client,
# simulator, tests), so all of them use one fmt.
option(KAVRO_STATIC_FMT "Link fmt, yaml-cpp, zlib statically; spdlog header-only" ON)
if(KAVRO_STATIC_FMT)
  add_library(kavro_fmt STATIC ${CMAKE_CURRENT_LIST_DIR}/fmt_static.cc)
  target_compile_definitions(kavro_fmt PUBLIC FMT_SHARED)
  target_compile_options(kavro_fmt PRIVATE -w)
  set_target_properties(spdlog::spdlog_header_only PROPERTIES
    INTERFACE_LINK_LIBRARIES "Threads::Threads;kavro_fmt")
  # yaml-cpp and zlib from their archives: as shared libraries they would load
  # libstdc++ again.
  find_library(KAVRO_YAML_CPP_A NAMES libyaml-cpp.a REQUIRED)
  find_library(KAVRO_ZLIB_A NAMES libz.a REQUIRED)
  function(_kavro_static_fmt dir)
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(t IN LISTS targets)
      foreach(prop LINK_LIBRARIES INTERFACE_LINK_LIBRARIES)
        get_target_property(libs ${t} ${prop})
        if(libs)
          list(TRANSFORM libs REPLACE "^fmt::fmt$" "kavro_fmt")
          list(TRANSFORM libs REPLACE "^yaml-cpp$" "${KAVRO_YAML_CPP_A}")
          list(TRANSFORM libs REPLACE "<LINK_ONLY:yaml-cpp>" "<LINK_ONLY:${KAVRO_YAML_CPP_A}>")
          list(TRANSFORM libs REPLACE "^ZLIB::ZLIB$" "${KAVRO_ZLIB_A}")
          list(TRANSFORM libs REPLACE "<LINK_ONLY:ZLIB::ZLIB>" "<LINK_ONLY:${KAVRO_ZLIB_A}>")
          list(TRANSFORM libs REPLACE "^spdlog::spdlog$" "spdlog::spdlog_header_only")
          list(TRANSFORM libs REPLACE "<LINK_ONLY:fmt::fmt>" "<LINK_ONLY:kavro_fmt>")
          list(TRANSFORM libs REPLACE "<LINK_ONLY:spdlog::spdlog>"
               "<LINK_ONLY:spdlog::spdlog_header_only>")
          set_target_properties(${t} PROPERTIES ${prop} "${libs}")
        endif()
      endforeach()
    endforeach()
    get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    foreach(sub IN LISTS subdirs)
      _kavro_static_fmt(${sub})
    endforeach()
  endfunction()
  _kavro_static_fmt(${CMAKE_SOURCE_DIR})
endif()

# libstdc++ and libgcc linked into the client: with the libraries above
# static, only glibc is left to load.
option(KAVRO_STATIC_LIBSTDCXX "Link libstdc++ and libgcc into kavroctl" ON)
if(KAVRO_STATIC_LIBSTDCXX)
  target_link_options(kavroctl PRIVATE -static-libstdc++ -static-libgcc)
endif()

# The schema's descriptors are registered in the generated pool on first use
# of reflection (GetDescriptor and what calls it) instead of before main: most
# commands never reflect, and the registration parses the whole schema. The
# edit of protoc's output fails the build when its line is not found (see
# lazy_descriptors.cmake and src/kvapi/grpc_internals.h).
option(KAVRO_LAZY_DESCRIPTORS "Register the schema's descriptors on first use" ON)
if(KAVRO_LAZY_DESCRIPTORS)
  add_custom_command(OUTPUT ${PROTO_OUT}/kavroapi.pb.cc APPEND
    COMMAND ${CMAKE_COMMAND} -DFILE=${PROTO_OUT}/kavroapi.pb.cc
            -P ${CMAKE_CURRENT_LIST_DIR}/lazy_descriptors.cmake
    DEPENDS ${CMAKE_CURRENT_LIST_DIR}/lazy_descriptors.cmake)
  if(TARGET kavro_unit_tests)
    set_source_files_properties(${CMAKE_SOURCE_DIR}/tests/unit/kvapi_grpc_internals_test.cc
      DIRECTORY ${CMAKE_SOURCE_DIR}/tests
      PROPERTIES COMPILE_DEFINITIONS KAVRO_LAZY_DESCRIPTORS=1)
  endif()
endif()

# Position-dependent: no relative relocations to apply at start.
option(KAVRO_NO_PIE "Link kavroctl position-dependent" ON)
if(KAVRO_NO_PIE)
  target_link_options(kavroctl PRIVATE -no-pie)
endif()

# glibc linked in as well, once every other library is an archive: no dynamic
# loader runs at all. The link notes that getaddrinfo then needs the running
# glibc's name-service modules; the only name kavroctl resolves is
# "localhost", which glibc's built-in files module answers from /etc/hosts.
# Not with the sanitizers, whose runtimes need the dynamic loader.
option(KAVRO_STATIC_GLIBC "Link kavroctl fully static" ON)
if(KAVRO_STATIC_GLIBC AND KAVRO_STATIC_GRPC AND KAVRO_STATIC_FMT AND KAVRO_STATIC_LIBSTDCXX
   AND KAVRO_NO_PIE AND NOT KAVRO_SANITIZE)
  target_link_options(kavroctl PRIVATE -static)
endif()

# gRPC's event engine (a thread pool and a timer thread) started only when a
# call needs it. A command's unary calls on the loopback never do, so neither
# the threads nor their joining at the close are paid. Version-tied: see
# src/kvapi/grpc_internals.h.
option(KAVRO_LAZY_EVENT_ENGINE "Start gRPC's event engine on first use" ON)
if(KAVRO_LAZY_EVENT_ENGINE)
  target_compile_definitions(kavro_kvapi PRIVATE KAVRO_LAZY_EVENT_ENGINE=1)
endif()
