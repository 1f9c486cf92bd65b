// Completion scripts. Each asks the program itself for candidates through the
// hidden __complete request and honours the directive bits of its last line:
// 1 error (offer nothing), 2 no space after the word, 4 no file names.
#include <string>

#include "cli/complete.h"

namespace cli {
namespace {

// Words before the cursor and the current word go to __completeNoDesc; the text after the last
// colon of the reply is the directive, and anything but a number counts as 1. With cur
// "--color=re", head is "--color=", so the candidate "--color=red" is offered as "red". Every PROG
// in these templates, comments included, is replaced by Fill.
constexpr const char* kBash = R"SCRIPT(# bash completion for PROG
__PROG_complete() {
    local cur words cword
    if declare -F _get_comp_words_by_ref >/dev/null 2>&1; then
        _get_comp_words_by_ref -n =: cur words cword
    else
        cur="${COMP_WORDS[COMP_CWORD]}"
        words=("${COMP_WORDS[@]}")
        cword=$COMP_CWORD
    fi
    local out
    out=$("${words[0]}" __completeNoDesc "${words[@]:1:cword-1}" "$cur" 2>/dev/null)
    local directive=${out##*:}
    [[ $directive =~ ^[0-9]+$ ]] || directive=1
    COMPREPLY=()
    if (( directive & 1 )); then
        compopt +o default 2>/dev/null
        return
    fi
    local line
    while IFS='' read -r line; do
        [[ -z $line || $line == :* ]] && continue
        # bash splits words at "=" and ":": offer only the part after the cursor's word start.
        if [[ $cur == *[=:]* ]]; then
            local head=${cur%"${cur##*[=:]}"}
            line=${line#"$head"}
        fi
        COMPREPLY+=("$line")
    done <<< "$out"
    (( directive & 2 )) && compopt -o nospace 2>/dev/null
    (( directive & 4 )) && compopt +o default 2>/dev/null
    return 0
}
complete -o default -F __PROG_complete PROG
)SCRIPT";

// The last reply line must be a number after its colon, or nothing is offered. Each other line is
// a word, optionally followed by a tab and a description. Colons inside the word are escaped
// because _describe splits word from description at a colon. File names are tried only when there
// are no candidates and bit 4 is clear.
constexpr const char* kZsh = R"SCRIPT(#compdef PROG
compdef _PROG PROG

_PROG() {
    local out directive line word desc
    local -a lines comps
    out=$("${words[1]}" __complete "${(@)words[2,CURRENT-1]}" "${words[CURRENT]}" 2>/dev/null)
    lines=("${(@f)out}")
    directive=${lines[-1]#:}
    [[ $directive == <-> ]] || return 1
    lines=("${(@)lines[1,-2]}")
    (( directive & 1 )) && return 1
    for line in $lines; do
        [[ -z $line ]] && continue
        word=${line%%$'\t'*}
        word=${word//:/\\:}
        if [[ $line == *$'\t'* ]]; then
            desc=${line#*$'\t'}
            comps+=("$word:$desc")
        else
            comps+=("$word")
        fi
    done
    if (( ${#comps} > 0 )); then
        if (( directive & 2 )); then
            _describe -t completions 'completions' comps -S ''
        else
            _describe -t completions 'completions' comps
        fi
        return
    fi
    (( directive & 4 )) && return 1
    _files
}

if [ "$funcstack[1]" = "_PROG" ]; then
    _PROG "$@"
fi
)SCRIPT";

// __PROG_no_files runs the request and leaves the reply in global variables; __PROG_candidates
// only prints them, so it depends on the -n condition having run first. The mask 5 joins bits 1
// and 4: either one keeps file names out even with no candidates.
constexpr const char* kFish = R"SCRIPT(# fish completion for PROG
function __PROG_perform
    set -l args (commandline -opc)
    set -l cur (commandline -ct)
    set -g __PROG_comps ($args[1] __complete $args[2..-1] "$cur" 2>/dev/null)
    set -g __PROG_directive (string replace -r '^:' '' -- $__PROG_comps[-1])
    set -e __PROG_comps[-1]
    string match -qr '^[0-9]+$' -- $__PROG_directive; or set -g __PROG_directive 1
end

# True when the program's candidates, not file names, are what to offer.
function __PROG_no_files
    __PROG_perform
    test (count $__PROG_comps) -gt 0; and return 0
    test (math "bitand($__PROG_directive, 5)") -ne 0
end

function __PROG_candidates
    for c in $__PROG_comps
        echo $c
    end
end

complete -c PROG -e
complete -c PROG -n __PROG_no_files -f -a '(__PROG_candidates)'
)SCRIPT";

// With program "kv", "__PROG_complete" becomes "__kv_complete", so the name has to be usable
// inside shell function names too.
std::string Fill(const char* tmpl, const std::string& program) {
  std::string out(tmpl);
  for (size_t pos = 0; (pos = out.find("PROG", pos)) != std::string::npos;) {
    out.replace(pos, 4, program);
    // Continues after the inserted text; a program name that itself contains "PROG" would
    // otherwise be matched again without end.
    pos += program.size();
  }
  return out;
}

}  // namespace

// Shell names are matched exactly. An unknown one gives an empty string, which no real script
// equals.
std::string CompletionScript(const std::string& shell, const std::string& program) {
  if (shell == "bash") return Fill(kBash, program);
  if (shell == "zsh") return Fill(kZsh, program);
  if (shell == "fish") return Fill(kFish, program);
  return "";
}

}  // namespace cli
