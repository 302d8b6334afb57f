# Sourced by scripts/test and scripts/demo: the private Wine prefix in
# build/wineprefix, its wineserver, and an X display for message boxes (the
# caller's own when START_XVFB is not 1, else a private Xvfb). Both are
# stopped when the calling script exits, pass or fail.

export WINEPREFIX="$root/build/wineprefix"
export WINEDEBUG=-all
# No Mono or Gecko installers: nothing here needs them.
export WINEDLLOVERRIDES="mscoree,mshtml="

xvfb_pid=""
stop_platform() {
  WINEPREFIX="$WINEPREFIX" wineserver -k 2>/dev/null || true
  [[ -z "$xvfb_pid" ]] || kill "$xvfb_pid" 2>/dev/null || true
}
trap stop_platform EXIT

if [[ "${START_XVFB:-1}" == 1 ]]; then
  display=90
  while [[ -e /tmp/.X$display-lock || -e /tmp/.X11-unix/X$display ]]; do display=$((display + 1)); done
  Xvfb ":$display" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
  xvfb_pid=$!
  for _ in $(seq 100); do [[ -e /tmp/.X11-unix/X$display ]] && break; sleep 0.05; done
  export DISPLAY=":$display"
fi

mkdir -p build
# Wine's services keep the output of the process that started them: start
# them here, with their output in a file, not in a caller's pipe.
if [[ ! -f "$WINEPREFIX/system.reg" ]]; then
  wineboot -i >build/wineboot.log 2>&1
  # No window manager: without this, every closed box costs two seconds.
  wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f >>build/wineboot.log 2>&1
fi
# A server of this prefix that already runs (a developer's) is used as it is.
wineserver -p 2>/dev/null || true
wineboot >>build/wineboot.log 2>&1
# A crash ends the process at once; no crash dialog waits for a click.
wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f >>build/wineboot.log 2>&1
