# Sourced by scripts/test, scripts/demo and bench/run: the private Wine
# prefix in build/wineprefix (build/$platform_prefix where the caller names
# another), its wineserver, Wine's desktop and services, and an X
# display for message boxes (the caller's own when START_XVFB is not 1, else
# a private Xvfb). All of it is stopped when the calling script exits, pass
# or fail.
#
# Wine's helper processes (its services, the desktop process that the first
# window would start, the crash debugger) keep the standard output and error
# of whichever process made them start. Started from a test, they would hold
# that test's pipe open and the runner would wait for them long after the
# test ended: so they are all started here, once, with their output in
# build/wineboot.log (build/<prefix>-boot.log for another prefix), and the
# crash debugger is not started at all.

platform_prefix=${platform_prefix:-wineprefix}
export WINEPREFIX="$root/build/$platform_prefix"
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
  # Xvfb picks the display itself, one whose socket it could claim, and
  # names it on its output once it takes clients. A number found free here
  # could be taken by another script's server before ours claimed it: ours
  # would end at once, and the other's display would be used as if it were
  # ours until that script stopped its server in the middle of our tests.
  exec {xvfb_output}< <(exec Xvfb -displayfd 1 -screen 0 1024x768x24 -nolisten tcp 2>/dev/null)
  xvfb_pid=$!
  read -r -t 10 -u "$xvfb_output" display || { echo "platform: Xvfb did not start" >&2; exit 1; }
  exec {xvfb_output}<&-
  export DISPLAY=":$display"
fi

mkdir -p "$WINEPREFIX"
boot_log="$root/build/wineboot.log"
[[ $platform_prefix == wineprefix ]] || boot_log="$root/build/$platform_prefix-boot.log"
# The persistent server first, so that the services that wineboot starts
# belong to it and live as long as it does. A server of this prefix that
# already runs (a developer's) is used as it is.
wineserver -p 2>/dev/null || true
# The boot steps make a desktop of their own that ends with them: without a
# display, so that it leaves no X window behind for the lasting one below.
boot_wine() { env -u DISPLAY wine "$@" >>"$boot_log" 2>&1; }
: >"$boot_log"
if [[ ! -f "$WINEPREFIX/system.reg" ]]; then
  env -u DISPLAY wineboot -i >>"$boot_log" 2>&1 || { cat "$boot_log" >&2; echo "platform: wineboot -i failed" >&2; exit 1; }
fi
# No window manager: without this, every closed box costs two seconds.
grep -qF '"Managed"="N"' "$WINEPREFIX/user.reg" 2>/dev/null ||
  boot_wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f
env -u DISPLAY wineboot >>"$boot_log" 2>&1 || { cat "$boot_log" >&2; echo "platform: wineboot failed" >&2; exit 1; }
# A crash ends the process with its exception code: no debugger is started
# (in either registry view) and no crash dialog waits for a click.
for view in 32 64; do
  boot_wine reg delete 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug' /v Debugger /f /reg:$view || true
done
boot_wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f

# The desktop process, which the first window of the prefix would start.
# wineboot's may still be ending: only a desktop started here lasts, held by
# start.exe, which waits for it and is a user of the desktop itself.
prefix_processes() {
  local pid
  for pid in $(pgrep -f "$1"); do
    # A process may end between the listing and the read.
    { tr '\0' '\n' <"/proc/$pid/environ"; } 2>/dev/null | grep -qxF "WINEPREFIX=$WINEPREFIX" && echo "$pid"
  done
  return 0
}
if [[ -n "${DISPLAY:-}" && -z "$(prefix_processes 'start.exe /exec explorer.exe /desktop')" ]]; then
  for _ in $(seq 400); do [[ -z "$(prefix_processes 'explorer.exe /desktop')" ]] && break; sleep 0.05; done
  [[ -z "$(prefix_processes 'explorer.exe /desktop')" ]] || { echo "platform: wineboot's desktop did not end" >&2; exit 1; }
  (wine start.exe /exec explorer.exe /desktop >>"$boot_log" 2>&1 </dev/null &)
  for _ in $(seq 400); do [[ -n "$(prefix_processes '^C:.*explorer.exe /desktop')" ]] && break; sleep 0.05; done
  [[ -n "$(prefix_processes '^C:.*explorer.exe /desktop')" ]] || { echo "platform: Wine's desktop process did not start" >&2; exit 1; }
fi
