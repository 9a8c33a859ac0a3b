// The whole life of one driver process.
#pragma once

int run_driver(int argc, char **argv);
