# The main run loop, its clock and timers (sources and tests added with their implementation).
