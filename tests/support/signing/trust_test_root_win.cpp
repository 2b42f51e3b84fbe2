// Command-line front of TrustTestRoot for the Wine prefix hook: trust_test_root <root.der>.

#include <windows.h>

#include "base/text.h"
#include "signing/test_root.h"

int wmain(int argc, wchar_t** argv) {
    if (argc != 2) return 2;
    return qyx::testing::TrustTestRoot(qyx::FromW(argv[1])) ? 0 : 1;
}
