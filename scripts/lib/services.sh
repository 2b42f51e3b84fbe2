# Shell helpers that start and stop the maker's services for a build tree, shared by the
# demo, the end-to-end tests and anything else that installs a product under Wine. Set
# QYX_SOURCE_DIR before sourcing.
#
# By default that is the maker service (tools/maker-service): runtime record from a
# config made here for the tree's product, the setup program, the pages, usage reports
# into WORKDIR/reports.db, and the funnel page behind a token in WORKDIR/maker-token.
# With QYX_SVC_ARGS set (options only the reference server has, such as "--rate 4096"
# for a slow link) the reference server (tools/maker-services) runs instead, storing
# reports as files in WORKDIR/reports. QYX_SVC_PUBLIC_BASE, when set, is the address the
# maker service puts in its records (the front it is reached through, such as an https
# proxy).

# qyx_service_port BUILD: the port of the tree's services (its build setting).
qyx_service_port() {
  sed -n 's/^QYX_SERVICE_PORT:[A-Z]*=//p' "$1/CMakeCache.txt"
}

# qyx_descriptor_value BUILD ELEMENT: one value of the tree's product descriptor.
qyx_descriptor_value() {
  sed -n "s|.*<$2>\([^<]*\)</$2>.*|\1|p" "$1/product/descriptor.xml" 2>/dev/null | head -n 1
}

# qyx_service_config BUILD SETUP WORKDIR: writes WORKDIR/maker-service.json for the tree's
# product (id, name and languages from its descriptor), offering SETUP under the file
# name of the descriptor's download address, with the pages in WORKDIR/pages: the
# service's own, the product folder's license.html and banner.png in their place.
qyx_service_config() {
  local build=$1 setup=$2 work=$3 id name langs down file folder page
  id=$(qyx_descriptor_value "$build" ProductID)
  name=$(qyx_descriptor_value "$build" ProductName)
  langs=$(qyx_descriptor_value "$build" Languages)
  down=$(qyx_descriptor_value "$build" Url_Down)
  file=${down##*/}
  mkdir -p "$work/downloads"
  cp "$setup" "$work/downloads/${file:-SampleToolSetup.exe}"
  QYX_SVC_PRODUCT=${id:-1234}
  rm -rf "$work/pages"
  cp -r "$QYX_SOURCE_DIR/tools/maker-service/pages" "$work/pages"
  folder=$(sed -n 's/^QYX_PRODUCT:[A-Z]*=//p' "$build/CMakeCache.txt")
  for page in license.html banner.png; do
    [ -n "$folder" ] && [ -f "$folder/$page" ] && cp "$folder/$page" "$work/pages/$page"
  done
  node -e '
    const [out, id, name, langs, file, pages] = process.argv.slice(1);
    const product = {
      name, languages: langs,
      install_url: "{base}/installed.html", banner_url: "{base}/banner.html", oiap_url: "{base}/license.html",
      framework_version: { major: 2, minor: 0 },
      stable: { version: "1.0.0.0", setup_file: "downloads/" + file },
    };
    require("fs").writeFileSync(out, JSON.stringify({ pages_dir: pages, products: { [id]: product } }, null, 2) + "\n");
  ' "$work/maker-service.json" "$QYX_SVC_PRODUCT" "${name:-Sample Tool}" "${langs:-English,Deutsch}" \
    "${file:-SampleToolSetup.exe}" "$work/pages"
}

# qyx_start_services BUILD SETUP WORKDIR: the services on the tree's port, log in
# WORKDIR/services.log (and the file WORKDIR/services.started, older than anything the
# run makes). Build trees whose ports happen to match take turns through a lock on the
# port; a port held by any other program fails at once with the service's one line
# naming the holder. Sets QYX_SVC_PID, QYX_SVC_PORT, QYX_SVC_KIND (maker or reference)
# and, for the maker service, QYX_SVC_PRODUCT.
qyx_start_services() {
  local build=$1 setup=$2 work=$3 end
  QYX_SVC_PORT=$(qyx_service_port "$build")
  [ -n "$QYX_SVC_PORT" ] || { echo "no QYX_SERVICE_PORT in $build/CMakeCache.txt"; return 1; }
  mkdir -p "$work/reports"
  touch "$work/services.started"
  exec 8>"/tmp/qyx-port-$QYX_SVC_PORT.lock"
  flock -w 900 8 || { echo "port $QYX_SVC_PORT: another build tree kept it for 15 minutes"; return 1; }
  if [ -n "${QYX_SVC_ARGS:-}" ]; then
    QYX_SVC_KIND=reference
    # shellcheck disable=SC2086
    python3 "$QYX_SOURCE_DIR/tools/maker-services/maker_services.py" --port "$QYX_SVC_PORT" \
      --setup "$setup" --reports "$work/reports" $QYX_SVC_ARGS >"$work/services.log" 2>&1 8>&- &
  else
    QYX_SVC_KIND=maker
    qyx_service_config "$build" "$setup" "$work" || return 1
    [ -s "$work/maker-token" ] || (umask 077 && openssl rand -hex 20 >"$work/maker-token")
    echo "$QYX_SVC_PORT" >"$work/maker-service.port"
    node "$QYX_SOURCE_DIR/tools/maker-service/bin/maker-service.js" serve --port "$QYX_SVC_PORT" \
      --config "$work/maker-service.json" --database "$work/reports.db" \
      --token-file "$work/maker-token" ${QYX_SVC_PUBLIC_BASE:+--public-base "$QYX_SVC_PUBLIC_BASE"} \
      >"$work/services.log" 2>&1 8>&- &
  fi
  QYX_SVC_PID=$!
  end=$((SECONDS + 20))
  until grep -q "listening on" "$work/services.log" 2>/dev/null; do
    if ! kill -0 "$QYX_SVC_PID" 2>/dev/null; then
      wait "$QYX_SVC_PID" 2>/dev/null
      cat "$work/services.log"
      QYX_SVC_PID=
      return 1
    fi
    [ $SECONDS -lt $end ] || { echo "maker services silent for 20 s"; qyx_stop_services; return 1; }
    sleep 0.1
  done
}

# qyx_stop_services: ends the services (SIGTERM: they finish their answers and exit).
qyx_stop_services() {
  if [ -n "${QYX_SVC_PID:-}" ]; then
    kill -TERM "$QYX_SVC_PID" 2>/dev/null
    wait "$QYX_SVC_PID" 2>/dev/null
    QYX_SVC_PID=
  fi
  exec 8>&-
}

# qyx_saved_reports WORKDIR: the stored usage reports as files WORKDIR/reports/report-*.xml
# (the maker service's database is read out; it may still be running), one path a line.
qyx_saved_reports() {
  local work=$1
  if [ -f "$work/reports.db" ]; then
    node "$QYX_SOURCE_DIR/tools/maker-service/bin/maker-service.js" export \
      --database "$work/reports.db" --out "$work/reports" >/dev/null || return 1
  fi
  ls "$work"/reports/report-*.xml 2>/dev/null
}

# qyx_funnel_url: the funnel page of the running maker service's product.
qyx_funnel_url() {
  echo "http://127.0.0.1:$QYX_SVC_PORT/maker/funnel/$QYX_SVC_PRODUCT"
}

# qyx_funnel_shot WORKDIR OUT.png: a screenshot of that page from headless Chromium.
qyx_funnel_shot() {
  node "$QYX_SOURCE_DIR/tools/maker-service/bin/funnel-shot.js" "$(qyx_funnel_url)" "$1/maker-token" "$2"
}
