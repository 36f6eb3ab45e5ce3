#pragma once
// Marks the symbols the platform shared library exports; everything else stays hidden.
#define PLATFORM_EXPORT __attribute__((visibility("default")))
