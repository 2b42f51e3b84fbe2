# Wine prefix helpers for cmake/wine-run.sh and the tests that need a prefix of their own
# (another Windows version, another DPI). Sourced; needs wine and wineserver.

# qyx_clone_prefix FROM TO: makes TO a copy of the ready prefix FROM: the system's DLL
# folders hard-linked (Wine only reads them), everything else copied, so a clone costs a
# few dozen megabytes rather than another 1.3 GB. The copy is made beside TO and moved
# into place whole; FROM's lock (FROM.lock) is held meanwhile, so no one makes FROM anew
# under it. Fails (and leaves no TO) when FROM is not ready or the file system has no hard
# links.
qyx_clone_prefix() {
  local from=$1 to=$2
  (
    flock 8
    rm -rf "$to" "$to.tmp"
    [ -f "$from/.qyx-ready" ] || exit 1
    mkdir -p "$to.tmp" &&
      tar -C "$from" --exclude=./drive_c/windows/system32 --exclude=./drive_c/windows/syswow64 \
        --exclude=./drive_c/windows/winsxs -cf - . | tar -C "$to.tmp" -xf - &&
      for d in system32 syswow64 winsxs; do
        [ ! -e "$from/drive_c/windows/$d" ] || cp -al "$from/drive_c/windows/$d" "$to.tmp/drive_c/windows/" || exit 1
      done &&
      mv "$to.tmp" "$to" || { rm -rf "$to.tmp"; exit 1; }
  ) 8>"$from.lock"
}

# The Windows versions a prefix can be set to, as QYX_WINVER names them.
QYX_WINVERS="win7 win81 win10 win11"

# qyx_winver_number VERSION: major.minor.build as programs read it in such a prefix.
qyx_winver_number() {
  case $1 in
    win7) echo 6.1.7601 ;; win81) echo 6.3.9600 ;; win10) echo 10.0.18362 ;; win11) echo 10.0.22000 ;;
  esac
}

# qyx_set_winver PREFIX VERSION: sets the Windows version the prefix's programs see.
# winecfg knows win7, win81 and win10; Windows 11 is Windows 10 with build 22000 (what
# programs read to tell them apart), written where Wine reads the version when no
# version of its own is set.
qyx_set_winver() {
  local prefix=$1 version=$2 key='HKLM\Software\Microsoft\Windows NT\CurrentVersion'
  case " $QYX_WINVERS " in *" $version "*) ;; *) echo "unknown Windows version '$version' (one of: $QYX_WINVERS)"; return 1 ;; esac
  local set=$version
  [ "$version" = win11 ] && set=win10
  WINEPREFIX=$prefix wine winecfg /v "$set" >/dev/null 2>&1 || return 1
  if [ "$version" = win11 ]; then
    WINEPREFIX=$prefix wine reg delete 'HKCU\Software\Wine' /v Version /f >/dev/null 2>&1
    for view in /reg:32 /reg:64; do
      for name in CurrentBuild CurrentBuildNumber; do
        WINEPREFIX=$prefix wine reg add "$key" /v $name /t REG_SZ /d 22000 /f $view >/dev/null 2>&1 || return 1
      done
      WINEPREFIX=$prefix wine reg add "$key" /v ProductName /t REG_SZ /d "Windows 11 Pro" /f $view >/dev/null 2>&1
    done
  fi
  WINEPREFIX=$prefix wineserver -w
}
