// The identity block the receiver reads from the plug-in file before loading it.
// Each record sits in a section of its own; the file keeps them in the order they are
// defined here (this file is compiled with -fno-toplevel-reorder). They hold no
// pointers, so the sections stay read-only.
#include <stdint.h>

#define TAP_IDENTITY(name) __attribute__((section(name), used, aligned(4)))

struct TapHeader {
  char magic[8];     // "TFAPMIPS", no terminator
  uint32_t version;  // 0x10
  uint8_t zero[20];
};
static_assert(sizeof(TapHeader) == 32);

extern "C" {

TAP_IDENTITY("._tap_etcinfo") extern const char __tap_etc_str__[64] = "Apr 24 2012";
TAP_IDENTITY("._tap_description") extern const char __tap_description__[128] = "Color memory game";
TAP_IDENTITY("._tap_author_name") extern const char __tap_author_name__[64] = "Plimbo Team";
TAP_IDENTITY("._tap_program_name") extern const char __tap_program_name__[64] = "Plimbo 1.3";
TAP_IDENTITY("._tap_id") extern const uint32_t __tap_ud__ = 0x80000113;
TAP_IDENTITY("._tap_header") extern const TapHeader __tap_Header__ = {
    {'T', 'F', 'A', 'P', 'M', 'I', 'P', 'S'}, 0x10, {}};

}  // extern "C"
