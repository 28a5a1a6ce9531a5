// driver.h: one tarnwell run from the command line to the timing report.
#pragma once

int RunTarnwell(int argc, char** argv);
