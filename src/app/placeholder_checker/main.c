/* Stand-in for the .NET Framework checker until the managed checker is built: it only
   says what it is and reports "not verified" so nothing relies on it. */
#include <stdio.h>

int main(void) {
    puts("Placeholder checker: the .NET Framework checker is not part of this build.");
    return 1;
}
