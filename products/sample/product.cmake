# Build settings of the sample product. The demo points the services at the local
# maker-services on loopback.
set(QYX_SERVICE_BASE "http://127.0.0.1:18089" CACHE STRING "Runtime and tracking service base address")
set(QYX_LICENSE_HOST "http://127.0.0.1:18089" CACHE STRING "Host of the maker's licence page")
# Expected publisher of downloaded setup programs: the signer certificate's subject, or
# "sha256:" followed by the hex SHA-256 of its public key. Empty accepts any trusted signer.
set(QYX_EXPECTED_PUBLISHER "" CACHE STRING "Expected signer of the setup program")
set(QYX_PRODUCT_FILE_NAME "QyxSetup" CACHE STRING "Installer executable name without extension")
set(QYX_VERSION "1.0.0.0" CACHE STRING "Installer file version")
