#pragma once
namespace cli {
// Bits of the shell-completion directive printed as the last line ":<N>".
enum Directive : int {
  kDirectiveDefault = 0,
  kDirectiveError = 1,
  kDirectiveNoSpace = 2,
  kDirectiveNoFileComp = 4
};
}  // namespace cli
