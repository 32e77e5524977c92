/* Test fixture: a web process extension that aborts the web process as it loads, so the
 * window tests can see how the wallet reports a web view that cannot start. */
#include <stdlib.h>

__attribute__((constructor)) static void abort_web_process(void) { abort(); }
