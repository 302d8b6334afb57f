# Sourced by each script after it has set `usage_text`: --help prints the
# usage and ends with 0; a word that the script does not take prints it on
# standard error and ends with 2, before the script has done anything.
show_usage() { printf '%s\n' "$usage_text"; exit 0; }
refuse_usage() { printf '%s\n' "$usage_text" >&2; exit 2; }
# For a script that takes no words at all.
take_no_options() {
  local word
  for word in "$@"; do
    case "$word" in
      -h | --help) show_usage ;;
      *) refuse_usage ;;
    esac
  done
}
