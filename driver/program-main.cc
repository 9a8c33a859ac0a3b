// Entry point shared by the six driver programs.
#include "driver/main.h"

int main(int argc, char **argv) { return run_driver(argc, argv); }
