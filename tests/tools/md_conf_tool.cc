// Test tool: converts the MD configuration file between its binary encoding
// and JSON, for fixture builders that have no protobuf library of their own.
//
//   md_conf_tool encode < config.json > kavro_md.conf
//   md_conf_tool decode < kavro_md.conf > config.json
//
// JSON uses the schema's field names (lowerCamel names are accepted too).
// Fields JSON cannot express (unknown ones) are dropped by decode.
#include <google/protobuf/util/json_util.h>

#include <iostream>
#include <iterator>
#include <string>

#include "kavroapi.pb.h"

int main(int argc, char** argv) {
  std::ios::sync_with_stdio(false);
  const std::string mode = argc == 2 ? argv[1] : "";
  if (mode != "encode" && mode != "decode") {
    std::cerr << "usage: md_conf_tool encode|decode < input > output\n";
    return 2;
  }
  const std::string input(std::istreambuf_iterator<char>(std::cin), {});
  kvapi::MDConfig config;
  if (mode == "encode") {
    auto status = google::protobuf::util::JsonStringToMessage(input, &config);
    if (!status.ok()) {
      std::cerr << "md_conf_tool: bad JSON: " << status.ToString() << "\n";
      return 1;
    }
    std::string bytes;
    if (!config.SerializeToString(&bytes)) {
      std::cerr << "md_conf_tool: cannot encode\n";
      return 1;
    }
    std::cout << bytes;
    return 0;
  }
  if (!config.ParseFromString(input)) {
    std::cerr << "md_conf_tool: not a valid MD configuration\n";
    return 1;
  }
  google::protobuf::util::JsonPrintOptions options;
  options.preserve_proto_field_names = true;
  options.always_print_primitive_fields = true;
  std::string json;
  auto status = google::protobuf::util::MessageToJsonString(config, &json, options);
  if (!status.ok()) {
    std::cerr << "md_conf_tool: " << status.ToString() << "\n";
    return 1;
  }
  std::cout << json << "\n";
  return 0;
}
