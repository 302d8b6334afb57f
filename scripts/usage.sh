# Sourced by each script after it has set `usage_text`: --help prints the
# usage and ends with 0; a word that the script does not take is named on
# standard error with the usage after it, and the script ends with 2,
# before it has done anything.
show_usage() { printf '%s\n' "$usage_text"; exit 0; }
# The script's name as its usage gives it ("scripts/demo").
usage_name() {
  local name=${usage_text#usage: }
  printf '%s' "${name%%[[:space:]]*}"
}
# refuse_usage [REASON]: the reason as "NAME: REASON", then the usage.
refuse_usage() {
  [[ $# -eq 0 ]] || printf '%s: %s\n' "$(usage_name)" "$*" >&2
  printf '%s\n' "$usage_text" >&2
  exit 2
}
# A word that the script does not take: an option it does not know, or a
# word where it takes none.
refuse_word() {
  if [[ $1 == -* ]]; then refuse_usage "unknown option $1"; else refuse_usage "unexpected word $1"; fi
}
# An option whose value is missing: it was the last word.
refuse_missing() { refuse_usage "$1 needs a value"; }
# For a script that takes no words at all.
take_no_options() {
  local word
  for word in "$@"; do
    case "$word" in
      -h | --help) show_usage ;;
      *) refuse_word "$word" ;;
    esac
  done
}
