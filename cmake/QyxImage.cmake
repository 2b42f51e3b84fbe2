# The installer's release image: small (unused sections dropped, symbols stripped),
# the same bytes from every build folder (no link time stamp, no build paths), a link map
# beside it for bench/size.sh, and, when the product names a certificate, signed.
#
# Product build settings for signing (product.cmake or -D):
#   QYX_SIGN_PKCS12         PKCS#12 file with the code-signing certificate, key and chain
#   QYX_SIGN_PASSWORD_FILE  file whose first line is the PKCS#12 password (never printed)
#   QYX_SIGN_TIMESTAMP_URL  optional RFC 3161 time-stamp server
#   QYX_SIGN_TIME           signing time as Unix seconds (default: SOURCE_DATE_EPOCH from
#                           the environment at configure time); fixed, two builds sign alike

set(QYX_SIGN_PKCS12 "" CACHE FILEPATH "PKCS#12 code-signing certificate for the installer")
set(QYX_SIGN_PASSWORD_FILE "" CACHE FILEPATH "File holding the PKCS#12 password")
set(QYX_SIGN_TIMESTAMP_URL "" CACHE STRING "RFC 3161 time-stamp server for the signature")
set(QYX_SIGN_TIME "$ENV{SOURCE_DATE_EPOCH}" CACHE STRING
    "Signing time in Unix seconds (empty: the time of the build)")
if(NOT QYX_SIGN_TIME MATCHES "^[0-9]*$")
  message(FATAL_ERROR "QYX_SIGN_TIME must be Unix seconds, not '${QYX_SIGN_TIME}'")
endif()

# qyx_release_image(target): link settings of one installer image.
function(qyx_release_image target)
  target_link_options(${target} PRIVATE -Wl,--gc-sections -Wl,--no-insert-timestamp
                      -Wl,-Map=$<TARGET_FILE_DIR:${target}>/$<TARGET_FILE_BASE_NAME:${target}>.map
                      $<$<CONFIG:Release,MinSizeRel>:-s>)
endfunction()

# qyx_sign_image(target p12 password-file [timestamp-url]): signs the linked image in
# place with osslsigncode (SHA-256). The password reaches osslsigncode as a file name
# only, so it never shows in a command line or a build log.
function(qyx_sign_image target p12 passfile)
  set(ts "${ARGN}")
  find_program(QYX_OSSLSIGNCODE osslsigncode)
  if(NOT QYX_OSSLSIGNCODE)
    message(FATAL_ERROR "signing ${target} needs osslsigncode (scripts/setup installs it)")
  endif()
  set(ts_args "")
  if(ts)
    set(ts_args -ts ${ts})
  endif()
  # The signature's only varying part is its signing time (RSA PKCS#1 v1.5 signs alike):
  # with the time fixed the signed image is the same bytes; a time stamp never is.
  if(QYX_SIGN_TIME)
    list(APPEND ts_args -time ${QYX_SIGN_TIME})
  endif()
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${QYX_OSSLSIGNCODE} sign -pkcs12 ${p12} -readpass ${passfile} -h sha256
            ${ts_args} -n "${QYX_RC_BRAND} ${QYX_RC_PRODUCT}"
            -in $<TARGET_FILE:${target}> -out $<TARGET_FILE:${target}>.signed
    COMMAND ${CMAKE_COMMAND} -E rename $<TARGET_FILE:${target}>.signed $<TARGET_FILE:${target}>
    COMMENT "Signing $<TARGET_FILE_NAME:${target}>"
    VERBATIM)
endfunction()

# qyx_sign_product_image(target): signs the image when the product's settings name a
# certificate.
function(qyx_sign_product_image target)
  if(NOT QYX_SIGN_PKCS12)
    return()
  endif()
  foreach(f QYX_SIGN_PKCS12 QYX_SIGN_PASSWORD_FILE)
    if(NOT EXISTS "${${f}}")
      message(FATAL_ERROR "${f}: no file '${${f}}'")
    endif()
  endforeach()
  qyx_sign_image(${target} ${QYX_SIGN_PKCS12} ${QYX_SIGN_PASSWORD_FILE} ${QYX_SIGN_TIMESTAMP_URL})
endfunction()
