# Sourced, with $root the source tree, before Wine or its server starts:
# Wine then loads the bridge's modules for the placeholders jvm.dll,
# java.exe and javaw.exe from the build tree's bridge/dlls, that of
# $app_tree where the caller names one (scripts/app.sh), else build/.
bridge_dlls="$root/${app_tree:-build}/bridge/dlls"
case ":${WINEDLLPATH:-}:" in
  *":$bridge_dlls:"*) ;;
  *) export WINEDLLPATH="$bridge_dlls${WINEDLLPATH:+:$WINEDLLPATH}" ;;
esac
