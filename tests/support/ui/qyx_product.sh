# The facts of a tree's product that the demo, try-product and the tests need, read from
# the descriptor the tree embeds and from its cache:
#   qyx_product_facts TREE   sets QYX_P_BRAND QYX_P_NAME QYX_P_ID QYX_P_EXE
#                            QYX_P_LANGUAGES QYX_P_SETUP_NAME QYX_P_INSTALLER QYX_P_DIR
#                            (the product folder), and
#                            QYX_BUTTON_RGB (the big buttons' normal colour)
qyx_product_element() {  # descriptor element
  sed -n "s|.*<$2>\([^<]*\)</$2>.*|\1|p" "$1" | head -n 1
}
qyx_product_facts() {
  local tree=$1 d=$1/product/descriptor.xml file
  [ -f "$d" ] || { echo "no product descriptor in $tree (configure the tree first)"; return 1; }
  QYX_P_BRAND=$(qyx_product_element "$d" ProductBrand)
  QYX_P_NAME=$(qyx_product_element "$d" ProductName)
  QYX_P_ID=$(qyx_product_element "$d" ProductID)
  QYX_P_EXE=$(qyx_product_element "$d" ProductExe)
  case $(qyx_product_element "$d" ProductSkin | tr -d ' \t' | tr A-Z a-z) in
    green) QYX_BUTTON_RGB=31,174,91 ;;
    *) QYX_BUTTON_RGB=19,152,240 ;;
  esac
  QYX_P_LANGUAGES=$(qyx_product_element "$d" Languages)
  # The descriptor's default is every language, and so is the record's.
  [ -n "$QYX_P_LANGUAGES" ] ||
    QYX_P_LANGUAGES="English,Deutsch,Français,Italiano,Português,Español,Dutch,Pусский,日本語,中文繁體,中文简体"
  QYX_P_SETUP_NAME=$(sed -n '/<Downurl>/,/<\/Downurl>/s|.*<Url_Down>.*/\([^/<]*\)</Url_Down>.*|\1|p' "$d")
  file=$(sed -n 's/^QYX_PRODUCT_FILE_NAME:[A-Z]*=//p' "$tree/CMakeCache.txt")
  QYX_P_INSTALLER=$tree/bin/${file:-QyxSetup}.exe
  QYX_P_DIR=$(sed -n 's/^QYX_PRODUCT:[A-Z]*=//p' "$tree/CMakeCache.txt")
}
