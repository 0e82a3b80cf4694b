// The identity block of a test plug-in: six records, each in its section.
#pragma once

#include <stdint.h>

// The fields fill 32 bytes without padding, with the version at offset 8.
struct TestTapHeader {
  char magic[8];
  uint32_t version;
  uint8_t zero[20];
};

// No code refers to these records, so "used" keeps the compiler from dropping them.
#define TEST_TAP_RECORD(name) __attribute__((section(name), used, aligned(4)))

// The five records besides the header.
#define TEST_TAP_NAMES(program)                                                                  \
  extern "C" {                                                                                   \
  TEST_TAP_RECORD("._tap_etcinfo") extern const char __tap_etc_str__[64] = "Dec 18 2026";        \
  TEST_TAP_RECORD("._tap_description") extern const char __tap_description__[128] = "Test TAP"; \
  TEST_TAP_RECORD("._tap_author_name") extern const char __tap_author_name__[64] = "Receiver";   \
  TEST_TAP_RECORD("._tap_program_name") extern const char __tap_program_name__[64] = program;    \
  TEST_TAP_RECORD("._tap_id") extern const uint32_t __tap_ud__ = 0x8000FFF0;                     \
  }

// The magic comes as single characters because an eight-letter string literal brings a ninth,
// terminating byte, which does not fit char[8]. The empty braces zero the last 20 bytes. "extern"
// gives the const object the external linkage it would otherwise lack in C++.
#define TEST_TAP_HEADER(m0, m1, m2, m3, m4, m5, m6, m7)                                 \
  extern "C" {                                                                          \
  TEST_TAP_RECORD("._tap_header") extern const TestTapHeader __tap_Header__ = {         \
      {m0, m1, m2, m3, m4, m5, m6, m7}, 0x10, {}};                                      \
  }
