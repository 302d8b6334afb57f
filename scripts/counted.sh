# Sourced where a script writes a count: `counted N WORD [PLURAL]` prints
# "1 WORD", or "N PLURAL" for any other N (PLURAL is WORD with an s unless
# given).
counted() {
  if [[ $1 == 1 ]]; then printf '%s %s' "$1" "$2"; else printf '%s %s' "$1" "${3:-${2}s}"; fi
}
