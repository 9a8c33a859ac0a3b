#include "driver/main.h"

int run_driver(int, char **) { return 0; }
