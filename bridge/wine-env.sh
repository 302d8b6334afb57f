# Sourced, with $root the source tree, before Wine or its server starts:
# Wine then loads the bridge's modules in build/bridge/dlls for the
# placeholders jvm.dll, java.exe and javaw.exe.
case ":${WINEDLLPATH:-}:" in
  *":$root/build/bridge/dlls:"*) ;;
  *) export WINEDLLPATH="$root/build/bridge/dlls${WINEDLLPATH:+:$WINEDLLPATH}" ;;
esac
