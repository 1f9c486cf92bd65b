/*
 * Spells a fixed location for Linux by returning it unchanged.
 */
#include "host/paths.h"

namespace host {

std::string HostPath(std::string_view absolute_path) { return std::string(absolute_path); }

}  // namespace host
