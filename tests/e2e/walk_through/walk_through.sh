#!/usr/bin/env bash
# The walk-through of docs/making-a-product.md ("Your first product in ten minutes"), run
# as the page writes it: its command block is taken from the page, with the product
# folder moved into the build tree, and run headless. Then what the page promises is
# checked: the product installed under its own id and name (registry records), its usage
# report at the services, the runtime query for its id on its tree's port, its texts in
# both languages in the embedded table, screenshots in which its own text, its orange
# logo, link and banner appear, and build-product naming the installer.
#   walk_through.sh SOURCE_DIR BUILD_DIR
set -u
QYX_SOURCE_DIR=$1 build=$2
. "$QYX_SOURCE_DIR/tests/support/ui/qyx_window.sh"
. "$QYX_SOURCE_DIR/tests/support/ui/qyx_flow.sh"
command -v Xvfb >/dev/null || { echo "SKIP: no Xvfb"; exit 77; }
/usr/bin/python3 -c "import PIL" 2>/dev/null || { echo "SKIP: no python3-pil to draw the pictures"; exit 77; }

work=$build/e2e-walkthrough
product=$work/products/rocket
tree=$work/build
mkdir -p "$work"
status=0
fail() { echo "FAIL: $*"; status=1; }

# The page's commands, the folder products/rocket moved to $product.
doc=$QYX_SOURCE_DIR/docs/making-a-product.md
script=$work/walk-through.sh
awk '/<!-- walk-through: commands -->/ { on = 1; next }
     on && /^```/ { if (++fence == 2) exit; next }
     on && fence == 1' "$doc" |
  sed -e "s|new-product rocket|new-product @P@ --force|" -e "s|products/rocket|@P@|g" \
      -e "s|@P@|$product|g" >"$script"
grep -q 'try-product' "$script" || { echo "no walk-through commands in $doc"; exit 1; }
echo "running the page's commands:"
sed 's/^/    /' "$script"
t=$SECONDS
# Headless as the page runs it: try-product starts its own Xvfb.
(cd "$QYX_SOURCE_DIR" && env -u DISPLAY QYX_PRODUCT_BUILD_DIR="$tree" QYX_JOBS=${QYX_JOBS:-4} \
   bash -e "$script") >"$work/walk-through.log" 2>&1 ||
  { tail -n 40 "$work/walk-through.log"; fail "the walk-through's commands failed"; }
echo "walk-through ran in $((SECONDS - t)) s (log $work/walk-through.log)"
sed -n '/summary/,$p' "$work/walk-through.log"
[ $status -eq 0 ] || exit 1

# build-product on the same tree (built already, so only a check): it names the installer.
built=$(QYX_PRODUCT_BUILD_DIR=$tree QYX_JOBS=${QYX_JOBS:-4} bash "$QYX_SOURCE_DIR/scripts/build-product" "$product" 2>&1)
[ "${built%% (*}" = "build-product: $tree/bin/OrbitSetup.exe" ] || fail "build-product said: $built"

# Registry records of the stand-in setup, which registered as this product.
reg32() { qyx_wine "$tree" reg query "$@" /reg:32 2>/dev/null | tr -d '\r'; }
value() { sed -n "s/^ *$1 *REG_[A-Z]* *//p"; }
id_key=$(reg32 'HKLM\Software\Pelmarch\4711')
[ "$(value PID <<<"$id_key")" = 0x1267 ] || fail "PID of HKLM\\Software\\Pelmarch\\4711: $id_key"
value InstallInfo <<<"$id_key" | grep -q 'Orbit\\Rocket Tool$' || fail "InstallInfo: $id_key"
value JoinUserExperience <<<"$id_key" | grep -q '^0x[01]$' || fail "no JoinUserExperience in $id_key"
name_key=$(reg32 'HKLM\Software\Pelmarch\Rocket Tool')
value InstallName <<<"$name_key" | grep -q 'Orbit\\Rocket Tool\\RocketTool.exe$' ||
  fail "InstallName: $name_key"
[ "$(value Version <<<"$name_key")" = 1.0.0.0 ] || fail "Version: $name_key"

# The usage report and the runtime query, for product 4711 on the tree's port.
run=$tree/demo-run
report=$(ls "$run"/reports/report-*.xml 2>/dev/null | head -n 1)
if [ -n "$report" ]; then
  grep -q '<qyx_tracker [^>]*product_id="4711"' "$report" || fail "report $report is not for product 4711"
  for kv in downstate=1000 installstate=2000 channel=web; do
    [ "$(qyx_report_field "$report" "${kv%%=*}")" = "${kv#*=}" ] ||
      fail "report $report: ${kv%%=*} is '$(qyx_report_field "$report" "${kv%%=*}")', not ${kv#*=}"
  done
else
  fail "no usage report in $run/reports"
fi
port=$(qyx_service_port "$tree")
grep -q "GET /rest/v2/downloader/runtime/?client_sign=.*&product_id=4711 HTTP/1.1\" 200" "$run/services.log" ||
  fail "no runtime query for product 4711"
grep -q "http://127.0.0.1:$port/download/RocketToolSetup.exe" "$tree/product/descriptor.xml" ||
  fail "the descriptor's @QYX_SERVICE_BASE@ is not the tree's port $port"
grep -q '<Language name="Français">' "$tree/product/lang.xml" &&
  grep -q 'Rocket Tool arrive (%d%s)' "$tree/product/lang.xml" ||
  fail "the French texts are not in the embedded table"

# Screenshots. near FILE X Y RGB: the pixel within 12 of RGB in each channel.
near() {
  local got want=$4 i
  got=$(qyx_pixel "$1" "$2" "$3") || return 1
  IFS=, read -ra g <<<"$got"
  IFS=, read -ra w <<<"$want"
  for i in 0 1 2; do
    [ $(( g[i] > w[i] ? g[i] - w[i] : w[i] - g[i] )) -le 12 ] || { echo "$got"; return 1; }
  done
}
# count FILE W H X Y RGB: pixels of a region within 15 % of RGB.
count() {
  convert "$1" -crop "${2}x${3}+${4}+${5}" +repage -alpha off -fuzz 15% -fill black +opaque "$6" \
    -fill white -opaque "$6" -colorspace gray -format '%[fx:int(mean*w*h+0.5)]' info:
}
orange=240,120,24
initial=$run/pages/1-initial.png
if [ -f "$initial" ]; then
  [ "$(identify -format %wx%h "$initial")" = 652x$QYX_PAGE_INITIAL ] ||
    fail "Initial page $(identify -format %wx%h "$initial")"
  # The logo's orange mark at Product_Logo (159,94).
  got=$(near "$initial" 173 135 "$orange") || fail "no orange logo at 173,135 ($got)"
  # Btn_License (68,330, 406 x 27): the product's link text in its orange.
  n=$(count "$initial" 406 27 68 330 '#F07818')
  [ "$n" -ge 40 ] || fail "the product's orange link text is not on the Initial page ($n pixels)"
  # Btn_Modify (496,323, 120 x 30): "Options", much narrower than the shared "Customize Install".
  w=$(convert "$initial" -crop 120x30+496+323 +repage -colorspace gray -threshold 60% -negate \
        -trim -format %w info:)
  [ "$w" -ge 20 ] && [ "$w" -le 64 ] || fail "Btn_Modify's text is $w px wide, not the product's 'Options'"
else
  fail "no screenshot of the Initial page"
fi
# The banner on the Progress or the Finished page (the brand image where no browser is).
banner=0
for page in "$run"/pages/2-progress.png "$run"/pages/3-finished.png; do
  [ -f "$page" ] && near "$page" 300 40 "$orange" >/dev/null && banner=1
done
[ $banner -eq 1 ] || fail "the product's orange banner is on no page"
echo "screenshots: $run/pages (contact sheet $run/contact-sheet.png)"
exit $status
