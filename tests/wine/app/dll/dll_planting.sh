#!/usr/bin/env bash
# DLLs planted beside the installer are never loaded. First the executable's static
# imports must all be KnownDLLs (the loader takes those from System32 whatever the
# folder holds). Then a marker DLL named like each delay-loaded DLL is put beside the
# installer and beside a probe that calls into every one of them: the probe must get
# each from System32 and no marker may appear, also while the real installer starts
# and closes. Wine runs its own builtin copy of a system DLL even when a file of that
# name lies in the program's folder (the file is only mapped under its path), so the
# planted names are given the load order "native, then builtin", which is what Windows
# does; a run of the probe without the search restriction shows that the markers are
# then seen.
set -u
QYX_SOURCE_DIR=$1 exe=$2 probe=$3 baseline=$4 marker=$5 build=$6
shift 6
delayed=("$@")
status=0
fail() { echo "FAIL: $*"; status=1; }

known="advapi32 clbcatq combase comdlg32 coml2 difxapi gdi32 gdiplus imagehlp imm32 kernel32
       msctf msvcrt normaliz nsi ole32 oleaut32 psapi rpcrt4 sechost setupapi shcore shell32
       shlwapi user32 wldap32 ws2_32 ntdll kernelbase"
echo "static imports of $(basename "$exe"):"
planted=("${delayed[@]}")
for dll in $(i686-w64-mingw32-objdump -p "$exe" | sed -n 's/^\s*DLL Name: //p' | tr 'A-Z' 'a-z'); do
  base=${dll%.dll}
  if echo " $known " | tr -s ' \n' ' ' | grep -q " $base "; then
    echo "  $dll (KnownDLL)"
  else
    echo "  $dll NOT a KnownDLL"
    fail "$dll is imported at start-up and would be taken from the installer's folder"
    planted+=("$base")
  fi
done
echo "delay-loaded: ${delayed[*]}"
# A delay-loaded function whose stub the linker dropped would be called at address 0:
# the link map beside the image lists it among the discarded input sections.
map="${exe%.exe}.map"
if [ -f "$map" ]; then
  dropped=$(awk '/^Discarded input sections/{d=1} /^Memory Configuration/{d=0} d' "$map" |
    grep -E '^ \.text +0x[0-9a-f]+ +0x[0-9a-f]+ .*_delay\.a\(.*_s[0-9]+\.o\)' |
    grep -vE '^ \.text +0x[0-9a-f]+ +0x0 ')
  [ -z "$dropped" ] || fail "delay-load stubs dropped by the linker: $dropped"
else
  echo "no link map beside $(basename "$exe"): the stub check is not made"
fi

prefix="$build/wineprefix"
dir="$prefix/drive_c/QyxPlant"
rm -rf "$dir"
mkdir -p "$dir"
cp "$exe" "$dir/QyxSetup.exe"
cp "$probe" "$dir/probe.exe"
cp "$baseline" "$dir/baseline.exe"
for name in "${planted[@]}"; do cp "$marker" "$dir/$name.dll"; done
QYX_WINE_DLLOVERRIDES="$(IFS=,; echo "${planted[*]}")=n,b"
export QYX_WINE_DLLOVERRIDES
wine_run() { QYX_BUILD_DIR=$build bash "$QYX_SOURCE_DIR/cmake/wine-run.sh" "$@"; }
markers() { (cd "$dir" && ls *.loaded 2>/dev/null | tr '\n' ' '); }

# Without the restriction the planted copies are taken: the markers show it.
wine_run "$dir/probe.exe" plain
seen=$(markers)
echo "without the restriction: ${seen:-no marker}"
[ -n "$seen" ] || fail "planted DLLs are not loaded even without the restriction: this test sees nothing"
rm -f "$dir"/*.loaded

wine_run "$dir/probe.exe" || fail "the probe's calls did not all reach System32"
seen=$(markers)
[ -z "$seen" ] || fail "planted DLLs loaded by the probe: $seen"
rm -f "$dir"/*.loaded

# As on Windows 7 without SetDefaultDllDirectories: the delay-load hook takes each DLL
# from System32.
wine_run "$dir/probe.exe" old || fail "without SetDefaultDllDirectories the probe's calls did not all reach System32"
seen=$(markers)
[ -z "$seen" ] || fail "planted DLLs loaded by the probe without SetDefaultDllDirectories: $seen"

# What the system DLLs take by themselves. Wine's builtin user32 imports version.dll and
# resolves it with the program's folder first, at start-up, before any code of the
# program runs; Windows takes the dependencies of KnownDLLs from System32. Those names
# cannot be tried with the installer here (its own later calls would reach the planted
# copy Wine loaded), so they are left out of its folder and reported.
wine_run "$dir/baseline.exe"
by_system=$(markers)
echo "taken by the system DLLs themselves: ${by_system:-none}"
rm -f "$dir"/*.loaded
for loaded in $by_system; do
  name=$(echo "${loaded%.dll.loaded}" | tr 'A-Z' 'a-z')
  rm -f "$dir/$name.dll"
done
echo "planted beside the installer: $(cd "$dir" && ls *.dll | tr '\n' ' ')"

# The installer itself from that folder, up to its window and out with Alt+F4.
. "$QYX_SOURCE_DIR/tests/support/ui/qyx_window.sh"
if [ -z "${DISPLAY:-}" ] || ! xdotool getmouselocation >/dev/null 2>&1; then
  echo "no X display: the installer's own start is not tried"
  exit $status
fi
settings="$prefix/drive_c/users/Public/Documents/Brandname/DownTask_1234.xml"
touch "$build/plant.stamp"
cleanup() {
  qyx_stop
  rm -f "$settings"
  find "$prefix/drive_c/users" -path '*Desktop*' -name '*.lnk' -newer "$build/plant.stamp" \
    -delete 2>/dev/null
}
trap cleanup EXIT
mkdir -p "$build/screenshots"
qyx_start_installer "$dir/QyxSetup.exe" "$build"
if qyx_wait_window "Brandname Sample Tool" 180 &&
   qyx_wait_painted "$build/screenshots/planted.png" 240 225 "19,152,240" 30; then
  xdotool windowfocus --sync "$QYX_WID" 2>/dev/null
  xdotool key alt+F4
  end=$((SECONDS + 60))
  while kill -0 "$QYX_PID" 2>/dev/null && [ $SECONDS -lt $end ]; do sleep 0.1; done
  kill -0 "$QYX_PID" 2>/dev/null && fail "the installer did not end on Alt+F4"
else
  fail "the installer started from the planted folder showed no window"
fi
seen=$(markers)
[ -z "$seen" ] || fail "planted DLLs loaded by the installer: $seen"
echo "the installer from the planted folder: window shown, closed, markers: ${seen:-none}"
exit $status
