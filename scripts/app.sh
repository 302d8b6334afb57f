# Sourced by the scripts that take --app FILE, after they have set `caller`
# (the directory they were started from) and gone to the tree's root.
# `use_app FILE` takes the application's description and sets:
#   app_file  its absolute path;
#   app_tree  the application's own build tree, relative to the root:
#             build for the default description, build/apps/NAME for
#             another one of products/, NAME being the description's file
#             name less .ini; build/apps/NAME-HASH for one elsewhere, HASH
#             the first 8 digits of the SHA-256 of its absolute path, so
#             that descriptions of one file name in different folders never
#             share a tree (the second would rebuild the first's).
# Without a call, the default description and build.
default_app=products/quorvale.ini
app_file="$(pwd)/$default_app"
app_tree=build
app_option=()
use_app() {
  local file=$1
  [[ $file == /* ]] || file="$caller/$file"
  [[ -f $file ]] || { echo "${0##*/}: no description $1" >&2; exit 1; }
  app_file=$(realpath "$file")
  app_option=(--app "$app_file")
  local name=${app_file##*/}
  name=${name%.ini}
  if [[ $app_file == "$(realpath "$default_app")" ]]; then
    app_tree=build
  elif [[ $app_file == "$(realpath products)/$name.ini" ]]; then
    app_tree=build/apps/$name
  else
    app_tree=build/apps/$name-$(printf '%s' "$app_file" | sha256sum | cut -c1-8)
  fi
}
