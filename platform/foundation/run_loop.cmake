# The main run loop, its clock and timers, and the test support that resets the loop between
# tests.
target_sources(qv_platform PRIVATE clock.cpp run_loop.cpp timer.cpp run_loop_test_support.cpp)
target_link_libraries(qv_platform PRIVATE Threads::Threads)
qv_test(NAME platform_run_loop_test
        SRCS tests/run_loop_work_test.cpp tests/run_loop_wake_test.cpp tests/timer_test.cpp
        DEPS qv::platform Threads::Threads)
