#!/usr/bin/env bash
# Makes the product folder "acme" (brand Acme, product Rocket Tool, id 4711, an orange
# logo, its own service port) inside BUILD_DIR, builds its installer in a tree of its own
# and starts it under Wine: the window is titled "Acme Rocket Tool", shows the orange
# logo, and the installer asks the runtime service on the product's port for product 4711.
#   second_product.sh SOURCE_DIR BUILD_DIR SAMPLE_PORT
set -u
QYX_SOURCE_DIR=$1 build=$2 sample_port=$3
. "$QYX_SOURCE_DIR/tests/support/ui/qyx_window.sh"
. "$QYX_SOURCE_DIR/tests/support/ui/qyx_flow.sh"
qyx_require_display
[ -x /usr/bin/python3 ] && /usr/bin/python3 -c "import PIL" 2>/dev/null ||
  { echo "SKIP: no python3-pil to draw the logos"; exit 77; }
[ -f /usr/share/fonts/truetype/wqy/wqy-microhei.ttc ] || { echo "SKIP: no fonts-wqy-microhei"; exit 77; }

work=$build/e2e-product
product=$work/products/acme
tree=$work/build
mkdir -p "$product" "$work/shots"
# Next to the sample's port, so it stays the same from run to run (the build does too).
port=$((sample_port < 31999 ? sample_port + 1 : sample_port - 1))
status=0
fail() { echo "FAIL: $*"; status=1; }

# put FILE: stdin becomes FILE, touched only when its text changes (so the tree's build
# stays incremental).
put() { cat >"$1.new"; if cmp -s "$1.new" "$1"; then rm -f "$1.new"; else mv "$1.new" "$1"; fi; }

put "$product/descriptor.xml" <<'XML'
<?xml version="1.0" encoding="UTF-8"?>
<Product>
  <ProductSkin>green</ProductSkin>
  <ProductBrand>Acme</ProductBrand>
  <ProductName>Rocket Tool</ProductName>
  <ProductExe>RocketTool.exe</ProductExe>
  <ProductID>4711</ProductID>
  <Channel>web</Channel>
  <Downurl>
    <OnlyUseLocalUrl>0</OnlyUseLocalUrl>
    <Url_Down>@QYX_SERVICE_BASE@/download/RocketToolSetup.exe</Url_Down>
  </Downurl>
  <Installurl>
    <OnlyUseLocalUrl>0</OnlyUseLocalUrl>
    <Url_Install>@QYX_SERVICE_BASE@/installed.html</Url_Install>
  </Installurl>
  <Languages>English,Français</Languages>
  <InstallTime>30</InstallTime>
</Product>
XML
put "$product/product.cmake" <<CMAKE
# Acme's build settings: its services on loopback port $port.
set(QYX_SERVICE_BASE "http://127.0.0.1:$port")
set(QYX_LICENSE_HOST "http://127.0.0.1:$port")
set(QYX_EXPECTED_PUBLISHER "" CACHE STRING "Expected signer of the setup program")
set(QYX_PRODUCT_FILE_NAME "AcmeSetup" CACHE STRING "Installer executable name without extension")
set(QYX_VERSION "2.1.0.0" CACHE STRING "Installer file version")
CMAKE
# Logos of the documented sizes and format; the icon is the sample's.
/usr/bin/python3 - "$product" <<'PY'
import io, os, sys
from PIL import Image, ImageDraw, ImageFont
folder = sys.argv[1]
def save(image, name):
    data = io.BytesIO()
    image.save(data, format="PNG")
    path = os.path.join(folder, name)
    if not os.path.exists(path) or open(path, "rb").read() != data.getvalue():
        open(path, "wb").write(data.getvalue())
logo = Image.new("RGBA", (318, 83), (0, 0, 0, 0))
ImageDraw.Draw(logo).rounded_rectangle((0, 0, 82, 82), radius=16, fill=(240, 120, 24, 255))
font = ImageFont.truetype("/usr/share/fonts/truetype/wqy/wqy-microhei.ttc", 34)
ImageDraw.Draw(logo).text((98, 18), "Rocket Tool", font=font, fill=(40, 40, 40, 255))
save(logo, "logo.png")
save(Image.new("RGBA", (111, 10), (240, 120, 24, 255)), "caption_logo.png")
PY
cmp -s "$QYX_SOURCE_DIR/products/sample/icon.ico" "$product/icon.ico" ||
  cp "$QYX_SOURCE_DIR/products/sample/icon.ico" "$product/icon.ico"

# The documented build: the win32 preset, a tree of its own, the product folder.
(cd "$QYX_SOURCE_DIR" && cmake --preset win32 -B "$tree" -DQYX_PRODUCT="$product") >"$work/configure.log" 2>&1 ||
  { cat "$work/configure.log"; exit 1; }
cmake --build "$tree" --target QyxSetup -j 4 >"$work/build.log" 2>&1 || { tail -n 40 "$work/build.log"; exit 1; }
exe=$tree/bin/AcmeSetup.exe
[ -f "$exe" ] || { echo "no installer at $exe"; exit 1; }
grep -q "http://127.0.0.1:$port/download/RocketToolSetup.exe" "$tree/product/descriptor.xml" ||
  fail "descriptor's @QYX_SERVICE_BASE@ not filled in"

# Its runtime service on its port, for its product.
/usr/bin/python3 -c "print('Rocket setup')" >"$work/RocketToolSetup.exe"
mkdir -p "$work/reports"
exec 7>"/tmp/qyx-port-$port.lock"
flock -w 900 7 || { echo "port $port: another build tree kept it for 15 minutes"; exit 1; }
python3 "$QYX_SOURCE_DIR/tools/maker-services/maker_services.py" --port "$port" \
  --product-id 4711 --name "Rocket Tool" --setup "$work/RocketToolSetup.exe" \
  --setup-name RocketToolSetup.exe --reports "$work/reports" >"$work/services.log" 2>&1 7>&- &
svc=$!
cleanup() {
  qyx_stop
  kill -TERM $svc 2>/dev/null
  wait $svc 2>/dev/null
}
trap cleanup EXIT

qyx_start_installer "$exe" "$tree"
# A fresh prefix for the new tree: the first start takes a while.
qyx_wait_window "Acme Rocket Tool" 240 || exit 1
# Painted: the orange logo where the skin puts Product_Logo (159,94).
qyx_wait_painted "$work/shots/initial.png" $((159 + 40)) $((94 + 40)) "240,120,24" 30 ||
  fail "the product's logo is not shown"
qyx_geometry
[ "$QYX_W" = 652 ] && [ "$QYX_H" = $QYX_PAGE_INITIAL ] || fail "window ${QYX_W}x$QYX_H"
end=$((SECONDS + 30))
until grep -q "GET /rest/v2/downloader/runtime/?client_sign=.*&product_id=4711 HTTP/1.1\" 200" "$work/services.log"; do
  [ $SECONDS -lt $end ] || { fail "no runtime query for product 4711 on port $port"; cat "$work/services.log"; break; }
  sleep 0.2
done
echo "screenshot: $work/shots/initial.png"
exit $status
