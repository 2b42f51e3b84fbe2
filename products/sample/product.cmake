# Build settings of the sample product. It is served by the local maker services on
# loopback, on a port of the build tree's own: every tree on one machine (the demo's and
# each test tree) gets a different one, so their services never meet. The port comes
# from the tree's path (20000-31999, below the kernel's ephemeral range); set
# -DQYX_SERVICE_PORT=N to choose it.
if(NOT QYX_SERVICE_PORT)
  string(SHA256 qyx_tree_hash "${CMAKE_BINARY_DIR}")
  string(SUBSTRING "${qyx_tree_hash}" 0 6 qyx_tree_hash)
  math(EXPR qyx_tree_port "20000 + 0x${qyx_tree_hash} % 12000")
  set(QYX_SERVICE_PORT ${qyx_tree_port} CACHE STRING "Port of the local maker services")
endif()
# Plain variables, so an older tree's cached addresses cannot outlive a port change.
set(QYX_SERVICE_BASE "http://127.0.0.1:${QYX_SERVICE_PORT}")
set(QYX_LICENSE_HOST "http://127.0.0.1:${QYX_SERVICE_PORT}")
# Expected publisher of downloaded setup programs: the signer certificate's subject, or
# "sha256:" followed by the hex SHA-256 of its public key. Empty accepts any trusted signer.
set(QYX_EXPECTED_PUBLISHER "" CACHE STRING "Expected signer of the setup program")
# Only https for the runtime record and the downloads: an http address (from the
# descriptor, the record or a redirect) is refused. Off for the sample, which its local
# services serve over http; a maker's product should turn it on.
set(QYX_REQUIRE_HTTPS OFF CACHE BOOL "Runtime record and downloads over https only")
set(QYX_PRODUCT_FILE_NAME "QyxSetup" CACHE STRING "Installer executable name without extension")
set(QYX_VERSION "1.0.0.0" CACHE STRING "Installer file version")
