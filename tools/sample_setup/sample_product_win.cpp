// The tiny product that the sample setup program installs: it only exits with 0, so
// tests and the demo can start "the installed product" and see that it ran.
#include <windows.h>

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    return 0;
}
