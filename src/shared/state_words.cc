#include "shared/state_words.h"

namespace shared {

std::string TransformState(std::string_view name) {
  const size_t underscore = name.find('_');
  return std::string(underscore == std::string_view::npos ? name : name.substr(underscore + 1));
}

std::string StateWordOr(std::string_view name, int value) {
  return name.empty() ? std::to_string(value) : TransformState(name);
}

}  // namespace shared
