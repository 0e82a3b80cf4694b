// The identity block: six records the receiver reads from a plug-in file before it loads
// it, each in a section of its own. A plug-in states it once, in one source file, with
//
//   TAP_IDENTITY_BLOCK(0x8000F001, "Hello 1.0", "Its Author", "What it does", "Jan 4 2027");
//
// (id, program name, author, description, free text). The texts are cut to their records'
// sizes below; a longer one stops the build. The file keeps the records in the order they
// are defined, when the source is compiled with gcc's -fno-toplevel-reorder
// (add_receiver_plugin's IDENTITY sources are). They hold no pointers, so the sections stay
// read-only. Compiles as C and as C++.
#pragma once

#include <stdint.h>

#include "receiver/tap.h"

#define TAP_HEADER_MAGIC "TFAPMIPS"      // bytes 0-7 of the header, no terminator
#define TAP_HEADER_VERSION 0x10u         // bytes 8-11
#define TAP_PROGRAM_NAME_SIZE 64         // every text record holds a terminated string
#define TAP_AUTHOR_NAME_SIZE 64
#define TAP_DESCRIPTION_SIZE 128
#define TAP_ETC_INFO_SIZE 64

typedef struct TapHeader {
  char magic[8];
  uint32_t version;
  uint8_t zero[20];
} TapHeader;
TAP_STATIC_ASSERT(sizeof(TapHeader) == 32, "the header record is 32 bytes");

#define TAP_IDENTITY_RECORD(name) __attribute__((section(name), used, aligned(4)))
#ifdef __cplusplus
#define TAP_IDENTITY_LINKAGE extern "C"
#else
#define TAP_IDENTITY_LINKAGE
#endif

#define TAP_IDENTITY_BLOCK(id, programName, authorName, description, etcInfo)                          \
  TAP_STATIC_ASSERT(sizeof(etcInfo) <= TAP_ETC_INFO_SIZE, "the free text has at most 63 bytes");        \
  TAP_STATIC_ASSERT(sizeof(description) <= TAP_DESCRIPTION_SIZE, "the description has at most 127 bytes"); \
  TAP_STATIC_ASSERT(sizeof(authorName) <= TAP_AUTHOR_NAME_SIZE, "the author's name has at most 63 bytes"); \
  TAP_STATIC_ASSERT(sizeof(programName) <= TAP_PROGRAM_NAME_SIZE, "the program name has at most 63 bytes"); \
  TAP_IDENTITY_LINKAGE TAP_IDENTITY_RECORD("._tap_etcinfo") const char __tap_etc_str__[TAP_ETC_INFO_SIZE] = \
      etcInfo;                                                                                           \
  TAP_IDENTITY_LINKAGE TAP_IDENTITY_RECORD("._tap_description")                                          \
  const char __tap_description__[TAP_DESCRIPTION_SIZE] = description;                                    \
  TAP_IDENTITY_LINKAGE TAP_IDENTITY_RECORD("._tap_author_name")                                          \
  const char __tap_author_name__[TAP_AUTHOR_NAME_SIZE] = authorName;                                     \
  TAP_IDENTITY_LINKAGE TAP_IDENTITY_RECORD("._tap_program_name")                                         \
  const char __tap_program_name__[TAP_PROGRAM_NAME_SIZE] = programName;                                  \
  TAP_IDENTITY_LINKAGE TAP_IDENTITY_RECORD("._tap_id") const uint32_t __tap_ud__ = (id);                 \
  TAP_IDENTITY_LINKAGE TAP_IDENTITY_RECORD("._tap_header") const TapHeader __tap_Header__ = {            \
      {'T', 'F', 'A', 'P', 'M', 'I', 'P', 'S'}, TAP_HEADER_VERSION, {0}}
