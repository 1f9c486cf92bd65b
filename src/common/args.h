// Checks and expansions of positional arguments: ID lists with ranges, device
// names with a known prefix, attribute/value pairs, argument counts. Pure
// functions: they print nothing and return a list, an error, or a message that
// is empty when the check passed.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "common/attr_table.h"

namespace common {

// The most IDs one command's ID lists may name in total, repeats included;
// beyond it a parser fails before expanding anything. The daemon's spaces
// hold 32 PDs, 4 DGs and 32 VDs per DG (shared/id_space.h), and the
// MD-backed IDs after them count MD arrays and their members (at most 1920
// per array): no real list comes near 65536, while a request of that many IDs
// stays well under a megabyte.
inline constexpr uint64_t kMaxListedIds = 65536;

// The list form used in messages: "[a b c]".
std::string ListStr(const std::vector<std::string>& items);

// One flag value per text: a number or a range "A-B"; duplicates dropped,
// first occurrence kept. The error's text is the first invalid text itself.
base::Result<std::vector<int32_t>> ParseRangedStr2Int32(const std::vector<std::string>& texts);
base::Result<std::vector<uint32_t>> ParseRangedStr2Uint32(const std::vector<std::string>& texts);

// One decimal number (optional sign, leading zeros allowed) within [lower, upper].
base::Result<uint32_t> RangedAtoi(std::string_view text, uint32_t lower, uint32_t upper);

// One ID item ("5" or "0-3") expanded within [lower, upper].
base::Result<std::vector<uint32_t>> ExpandRangeId(std::string_view item, uint32_t lower,
                                                  uint32_t upper);

// A comma-separated ID list expanded item by item; duplicates kept.
base::Result<std::vector<uint32_t>> ExpandRangeIdList(std::string_view list, uint32_t lower,
                                                      uint32_t upper);

// Every argument's ID list expanded in order; repeated IDs dropped.
base::Result<std::vector<uint32_t>> ExpandRangeIdListArgs(const std::vector<std::string>& args,
                                                          uint32_t lower, uint32_t upper);

// "PREFIX<ID list>" for one of the prefixes expands to "PREFIX<ID>" per ID;
// any other argument comes back unchanged as a one-element list.
base::Result<std::vector<std::string>> ExpandRangeArg(const std::vector<std::string>& prefixes,
                                                      std::string_view arg, uint32_t lower,
                                                      uint32_t upper);

// Whether `arg` is admitted by one allowed value (a literal or "LOW...HIGH").
bool IsValidVal(std::string_view arg, std::string_view allowed);

// args[0] is the attribute, args[1] its value. Message.
std::string CheckValidAttr(const AttrTable& table, const std::vector<std::string>& args);

// The "<Attribute> <Value>:" section of a command's help text.
std::string GenerateValidAttrStr(const AttrTable& table);

// Every argument must begin with one of the prefixes. Message.
std::string CheckValidPrefix(const std::vector<std::string>& prefixes,
                             const std::vector<std::string>& args);

// Argument count checks. Message.
std::string MinArgs(const std::vector<std::string>& args, int min);
std::string ExactArgs(const std::vector<std::string>& args, int count);

// An NVMe qualified name or a SCSI T10/NAA identifier.
bool IsValidGUID(std::string_view text);

// The candidates that begin with `prefix`, in their order.
std::vector<std::string> GetAllMatchedPrefix(const std::vector<std::string>& candidates,
                                             std::string_view prefix);

// Replaces the "<DG_ID>" and "<PD_ID>" placeholders of every attribute by the
// existing IDs (appended at the end of the value list). Changes the table.
void ReplaceExistIDs(AttrTable& table, const std::vector<std::string>& dg_ids,
                     const std::vector<std::string>& pd_ids);

// Removes, per typed argument, the first equal candidate by moving the last
// candidate into its place (order is not kept). Changes `candidates` and
// returns the shortened list.
std::vector<std::string> RemoveExistArgs(std::vector<std::string>& candidates,
                                         const std::vector<std::string>& args);

}  // namespace common
