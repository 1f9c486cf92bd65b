# The layers above kvapi (the commands in src/subcmd, kvutils, app) talk to
# the daemon through kvapi/daemon.h and the protocol's messages only; gRPC's
# headers are kvapi's business. They live in a system directory every unit can
# reach, so the include path of those layers gets, ahead of it, a stand-in for
# each of them that stops the build with a message naming the way to go. (The
# generated service header is not on that path at all: it comes with
# kavro_proto, which of the client's layers only kvapi links.)
find_path(KAVRO_GRPC_INCLUDE_DIR grpcpp/grpcpp.h REQUIRED)
set(_fence ${CMAKE_BINARY_DIR}/include/grpc_fence)
file(GLOB_RECURSE _grpc_headers RELATIVE ${KAVRO_GRPC_INCLUDE_DIR}
     ${KAVRO_GRPC_INCLUDE_DIR}/grpc/*.h ${KAVRO_GRPC_INCLUDE_DIR}/grpc++/*.h
     ${KAVRO_GRPC_INCLUDE_DIR}/grpcpp/*.h)
foreach(header IN LISTS _grpc_headers)
  file(CONFIGURE OUTPUT ${_fence}/${header} @ONLY CONTENT
       "#error \"<${header}> above kvapi: call the daemon through kvapi/daemon.h\"\n")
endforeach()
foreach(layer kavro_subcmd kavro_kvutils kavro_app)
  target_include_directories(${layer} BEFORE PRIVATE ${_fence})
endforeach()
