# Sourced by the tests that run the scripts on a tree of their own.
# copy_tree SOURCE DEST: the files of SOURCE that git tracks or would add
# (not those it ignores, such as build/), as they are now, in DEST.
copy_tree() {
  local source=$1 dest=$2
  mkdir -p "$dest"
  (cd "$source" && git ls-files -z --cached --others --exclude-standard |
    while IFS= read -r -d '' file; do [[ ! -e $file ]] || printf '%s\0' "$file"; done | xargs -0 cp --parents -t "$dest")
}
