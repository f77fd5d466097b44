/*
 * Generates the bash, zsh and fish completion scripts by filling fixed templates with the root
 * command's name, a shell-safe function name and the decimal values of the completion directive
 * bits. Each public writer picks one template and passes it to writeScript, which substitutes
 * every placeholder and writes the finished text to the writer in a single call. The generated
 * script runs the program's __complete subcommand and treats a final ":<number>" line as a bitmask
 * that can suppress results, the trailing space or file completion. In bash, a tab in a candidate
 * line ends the part offered, and a stripped "--flag=" prefix is removed from each candidate.
 */
#include <cctype>

#include "cli/internal.hpp"

namespace lvc::cli {
namespace {

// Each script asks the program itself ("<name> __complete <words...> <current>") and turns the answer
// (candidate lines, then ":<directive>") into the shell's own completion.

constexpr const char* kBash = R"SH(# bash completion for @NAME@
__@FN@_complete() {
    local cur="${COMP_WORDS[COMP_CWORD]}" word strip="" glue=0 i
    local -a words=()
    # Bash splits "--flag=value" at "="; put such words back together.
    for ((i = 1; i < COMP_CWORD; i++)); do
        word="${COMP_WORDS[i]}"
        if ((glue)); then
            words[${#words[@]}-1]+="$word"
            glue=0
        elif [[ $word == "=" && ${#words[@]} -gt 0 && ${words[${#words[@]}-1]} == -* ]]; then
            words[${#words[@]}-1]+="="
            glue=1
        else
            words+=("$word")
        fi
    done
    local last=$((${#words[@]} - 1))
    # Completing a value after "--flag=": ask with the whole word, hand back only the value part.
    if [[ $cur == "=" && $last -ge 0 && ${words[last]} == -* ]]; then
        strip="${words[last]}="
        cur="$strip"
        unset "words[$last]"
    elif ((glue)); then
        strip="${words[last]}"
        cur="$strip$cur"
        unset "words[$last]"
    fi
    local out
    out=$("${COMP_WORDS[0]}" __complete "${words[@]}" "$cur" 2>/dev/null) || return 0
    local -a lines=()
    local line directive=0
    while IFS= read -r line; do
        lines+=("$line")
    done <<< "$out"
    local n=${#lines[@]}
    if ((n > 0)) && [[ ${lines[n-1]} == :* ]]; then
        directive="${lines[n-1]#:}"
        unset "lines[$((n - 1))]"
    fi
    [[ $directive =~ ^[0-9]+$ ]] || directive=0
    COMPREPLY=()
    if ((directive & @ERROR@)); then
        return 0
    fi
    for line in "${lines[@]}"; do
        line="${line%%$'\t'*}"
        [[ -n $line ]] && COMPREPLY+=("${line#"$strip"}")
    done
    if ((directive & @NOSPACE@)); then
        compopt -o nospace 2>/dev/null || true
    fi
    if ((directive & @NOFILE@)); then
        compopt +o default 2>/dev/null || true
    fi
    return 0
}
complete -o default -F __@FN@_complete @NAME@
)SH";

// The zsh script escapes colons in each candidate because _describe reads the first colon as the
// start of a description. A tab in the program's output becomes that separator, so "json<TAB>JSON
// output" turns into "json:JSON output".
constexpr const char* kZsh = R"SH(#compdef @NAME@
compdef _@FN@ @NAME@

# zsh completion for @NAME@
_@FN@() {
    local -a args lines completions
    local cur="${words[CURRENT]}" out directive=0 line
    args=("${(@)words[2,CURRENT-1]}")
    out="$(${words[1]} __complete "${args[@]}" "$cur" 2>/dev/null)" || return 1
    lines=("${(@f)out}")
    if [[ ${lines[-1]} == :* ]]; then
        directive="${lines[-1]#:}"
        lines=("${(@)lines[1,-2]}")
    fi
    (( directive & @ERROR@ )) && return 1
    for line in "${lines[@]}"; do
        [[ -z $line ]] && continue
        if [[ $line == *$'\t'* ]]; then
            completions+=("${${line%%$'\t'*}//:/\\:}:${line#*$'\t'}")
        else
            completions+=("${line//:/\\:}")
        fi
    done
    if (( ${#completions} > 0 )); then
        if (( directive & @NOSPACE@ )); then
            _describe -t values 'completions' completions -S ''
        else
            _describe -t values 'completions' completions
        fi
        return
    fi
    (( directive & @NOFILE@ )) || _files
}

# Run only when called by the completion system, not while being sourced.
if [ "$funcstack[1]" = "_@FN@" ]; then
    _@FN@ "$@"
fi
)SH";

// Fish has no bitwise and, so a directive bit is tested as floor(directive / bit) % 2; with a bit
// of 4 and a directive of 6, floor(1.5) is 1, which is odd, so the bit counts as set. Path
// completion is offered only when there are no candidates and the no-file bit is clear, because
// the complete call passes -f.
constexpr const char* kFish = R"SH(# fish completion for @NAME@
function __@FN@_complete
    set -l tokens (commandline -opc)
    set -l current (commandline -ct)
    set -l prog $tokens[1]
    set -e tokens[1]
    set -l out ($prog __complete $tokens "$current" 2>/dev/null)
    test (count $out) -gt 0; or return
    set -l directive (string replace -r '^:' '' -- $out[-1])
    set -e out[-1]
    if test (math "floor($directive / @ERROR@) % 2") -eq 1
        return
    end
    if test (count $out) -eq 0
        if test (math "floor($directive / @NOFILE@) % 2") -eq 0
            __fish_complete_path "$current"
        end
        return
    end
    printf '%s\n' $out
end

complete -c @NAME@ -f -a '(__@FN@_complete)'
)SH";

// Used for shell function names, so every byte that is not a letter or digit becomes '_', and
// "my-tool.sh" becomes "my_tool_sh". The cast to unsigned char keeps std::isalnum defined for
// bytes above 127.
std::string functionName(const std::string& name) {
  std::string out = name;
  for (char& c : out) {
    if (std::isalnum(static_cast<unsigned char>(c)) == 0) c = '_';
  }
  return out;
}

void replaceAll(std::string& text, const std::string& from, const std::string& to) {
  // The search resumes after the inserted text, so a replacement that itself contains the pattern
  // is not expanded again.
  for (size_t pos = text.find(from); pos != std::string::npos; pos = text.find(from, pos + to.size())) {
    text.replace(pos, from.size(), to);
  }
}

Status writeScript(Command& root, io::Writer& w, const char* tmpl) {
  std::string text = tmpl;
  // @NAME@ receives the raw command name for the registration lines (complete, compdef, complete
  // -c), and @FN@ receives the sanitized form that goes inside function names.
  replaceAll(text, "@NAME@", root.name());
  replaceAll(text, "@FN@", functionName(root.name()));
  // The directive constants are written as decimal text so that the shell's integer arithmetic can
  // test them.
  replaceAll(text, "@ERROR@", std::to_string(kDirectiveError));
  replaceAll(text, "@NOSPACE@", std::to_string(kDirectiveNoSpace));
  replaceAll(text, "@NOFILE@", std::to_string(kDirectiveNoFileComp));
  return w.write(text);
}

}  // namespace

// The three writers differ only in which template they pass.
Status writeBashCompletion(Command& root, io::Writer& w) { return writeScript(root, w, kBash); }
Status writeZshCompletion(Command& root, io::Writer& w) { return writeScript(root, w, kZsh); }
Status writeFishCompletion(Command& root, io::Writer& w) { return writeScript(root, w, kFish); }

}  // namespace lvc::cli
