/*
 * Passes the command line to runUbcount and returns its result as exit status.
 */
#include "driver/driver.h"

int main(int argc, char** argv) { return runUbcount(argc, argv); }
