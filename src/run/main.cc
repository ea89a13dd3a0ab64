// quorvex: runs the maintenance jobs named on its command line that are due.
#include "run/run_driver.h"

int main(int argc, char** argv) { quorvex::runUtility(argc, argv); }
