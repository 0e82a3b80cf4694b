// The receiver's application interface, as a plug-in is built against it.
//
// Every operation is a data object of the receiver's interface library that holds
// the operation's address: the plug-in reads the object and calls through it.
// The receiver calls the plug-in's entry points on one thread, one call at a time.
// This is the only platform header the plug-in includes; it compiles as C (C99 and
// later) and as C++.
#pragma once

#include <stdint.h>

// Checks of record layouts, in C as in C++.
#ifdef __cplusplus
#define TAP_STATIC_ASSERT(condition, why) static_assert(condition, why)
#else
#define TAP_STATIC_ASSERT_NAME2(n) tap_layout_check_##n
#define TAP_STATIC_ASSERT_NAME(n) TAP_STATIC_ASSERT_NAME2(n)
#define TAP_STATIC_ASSERT(condition, why) \
  typedef char TAP_STATIC_ASSERT_NAME(__COUNTER__)[(condition) ? 1 : -1] __attribute__((unused))
#endif

#ifdef __cplusplus
extern "C" {
#endif

// ---------------------------------------------------------------- events and keys

// Low 16 bits of the event word passed to an event handler.
enum TapEvent {
  EVT_IDLE = 0x0000,  // sent once per tick while nothing else is pending
  EVT_KEY = 0x0100,   // a remote-control key; the key code is the second word
};

// Key codes of the standard remote (type 1). The low 17 bits name the key;
// higher bits are carried through unchanged.
enum TapKey {
  RKEY_0 = 0x10000,  // digits are RKEY_0 + N
  RKEY_1 = 0x10001,
  RKEY_2 = 0x10002,
  RKEY_3 = 0x10003,
  RKEY_Down = 0x1000F,
  RKEY_Up = 0x10015,
  RKEY_Exit = 0x10017,
  RKEY_Ok = 0x1001E,
  RKEY_Green = 0x10024,
  RKEY_Yellow = 0x10025,
  RKEY_Blue = 0x10026,
  RKEY_Red = 0x1003F,
  RKEY_TypeTwoUp = 0x10047,    // what the game reads as level up on a type-2 remote
  RKEY_TypeTwoDown = 0x10048,  // and as level down
};

// What a type-2 remote sends for the buttons it codes differently from the standard
// one; every other button sends the code above.
enum TapTypeTwoKey {
  RKEY2_Up = 0x1003F,
  RKEY2_Down = 0x10024,
  RKEY2_Red = 0x10047,
  RKEY2_Green = 0x10048,
  RKEY2_Yellow = 0x10049,
  RKEY2_Blue = 0x1004A,
};

// Called by the receiver for every event. Returns 0 to consume a key; any other
// value is handed back to the receiver as a key code. The third word is unused.
typedef uint32_t (*TapEventHandler)(uint32_t event, uint32_t param1, uint32_t param2);

// What __TAP_Init_ fills in: the start function and the event handler.
typedef struct TapEntryPoints {
  int32_t (*main)(void);
  TapEventHandler eventHandler;
} TapEntryPoints;

// ---------------------------------------------------------------- image records

// One compressed image for TAP_Osd_PutGd. Method 2 is a zlib stream (RFC 1950) that
// inflates to the unpackedSize bytes of the pixels, row by row from the top; pixel
// format 1 is 32-bit little-endian words 0xAARRGGBB.
typedef struct GdRecord {
  uint8_t version;        // 1
  uint8_t reserved;       // 0
  uint8_t pixelFormat;    // 1: 32-bit pixels
  uint8_t compression;    // 2: zlib stream
  const uint8_t* payload; // the compressed pixels
  uint32_t unpackedSize;  // width * height * 4
  uint16_t width;
  uint16_t height;
} GdRecord;

// ---------------------------------------------------------------- firmware objects
// In-memory records of the receiver's firmware, exported by name from its running
// image ("_osdInfo", "_tapTask", "_curTapTask"). Pointers are 32 bits on the receiver.

typedef struct OsdRegionInfo {  // one per region, indexed by the low 16 bits of its handle
  uint8_t firmware0[4];
  uint16_t width;
  uint8_t firmware1[10];
} OsdRegionInfo;

typedef struct TapFolderInfo {
  uint8_t firmware0[4];
  const char* folderPath;  // "/mnt/hd" followed by the folder's path from the disk root
} TapFolderInfo;

typedef struct TapTaskEntry {  // one per loaded plug-in, indexed by task number
  uint8_t firmware0[20];
  TapEventHandler eventHandler;  // read afresh by the receiver for every event
  uint8_t firmware1[16];
  TapFolderInfo* currentFolder;
} TapTaskEntry;

#if UINTPTR_MAX == 0xFFFFFFFFu
TAP_STATIC_ASSERT(sizeof(GdRecord) == 16 && __builtin_offsetof(GdRecord, payload) == 4 &&
                  __builtin_offsetof(GdRecord, unpackedSize) == 8 &&
                  __builtin_offsetof(GdRecord, width) == 12 &&
                  __builtin_offsetof(GdRecord, height) == 14,
              "GdRecord is the receiver's 16-byte image record");
TAP_STATIC_ASSERT(sizeof(TapTaskEntry) == 44 && __builtin_offsetof(TapTaskEntry, eventHandler) == 20 &&
                  __builtin_offsetof(TapTaskEntry, currentFolder) == 40,
              "TapTaskEntry is the firmware's 44-byte task record");
TAP_STATIC_ASSERT(__builtin_offsetof(TapFolderInfo, folderPath) == 4, "folderPath sits at byte 4");
#endif
TAP_STATIC_ASSERT(sizeof(OsdRegionInfo) == 16 && __builtin_offsetof(OsdRegionInfo, width) == 4,
              "OsdRegionInfo is the firmware's 16-byte region record");

// ---------------------------------------------------------------- files

typedef struct TapFile TapFile;  // an open file on the receiver's disk; opaque

// ---------------------------------------------------------------- the operations
// Each is set by the receiver before __TAP_Init_ is called.

// Screen. Regions are created over the live-video plane; coordinates are pixels of
// the 720x576 display. Colours are 0xAARRGGBB.

// Creates a region; returns its handle, 0 on failure. lutIdx and flag are passed as 0, 2.
extern uint16_t (*TAP_Osd_Create)(uint32_t x, uint32_t y, uint32_t w, uint32_t h, uint8_t lutIdx,
                                  int32_t flag);
// Removes a region and its pixels. Returns 0 on success.
extern int32_t (*TAP_Osd_Delete)(uint16_t region);
// Fills a box of a region with one colour, at once. Returns 0 on success.
extern int32_t (*TAP_Osd_FillBox)(uint16_t region, uint32_t x, uint32_t y, uint32_t w, uint32_t h,
                                  uint32_t colour);
// Decodes an image and draws it at x, y. flag 1 blends it by its alpha, 0 copies it.
extern int32_t (*TAP_Osd_PutGd)(uint16_t region, int32_t x, int32_t y, const GdRecord* gd,
                                int32_t flag);
// Copies a box of a region into a new block of w*h 32-bit pixels, row by row;
// the caller releases it with TAP_MemFree. Returns 0 on failure.
extern uint32_t* (*TAP_Osd_SaveBox)(uint16_t region, uint32_t x, uint32_t y, uint32_t w, uint32_t h);
// Writes a block made by TAP_Osd_SaveBox back into a box of the same size.
extern void (*TAP_Osd_RestoreBox)(uint16_t region, uint32_t x, uint32_t y, uint32_t w, uint32_t h,
                                  const uint32_t* block);
// Makes everything drawn so far visible.
extern void (*TAP_Osd_Sync)(void);
// Takes the receiver's own display out of the way (before a plug-in draws a full screen).
extern void (*TAP_ExitNormal)(void);
// Gives the display back to the receiver.
extern void (*TAP_EnterNormal)(void);

// Time. Returns the tick counter: unsigned, 100 ticks per second, wrapping at 2^32.
extern uint32_t (*TAP_GetTick)(void);
// Returns after about `ticks` ticks.
extern void (*TAP_Sleep)(uint32_t ticks);

// Channels. mainSub 1 is the main picture. Return 0 on success.
extern int32_t (*TAP_Channel_GetCurrent)(int32_t* svcType, int32_t* svcNum);
extern int32_t (*TAP_Channel_Stop)(int32_t mainSub);
extern int32_t (*TAP_Channel_Start)(int32_t mainSub, int32_t svcType, int32_t svcNum);

// Disk. Bare names are looked up in the current folder.
// Changes the current folder; a receiver returns one value for success and another for failure.
extern uint32_t (*TAP_Hdd_ChangeDir)(const char* path);
// Non-zero when the name exists in the current folder.
extern uint32_t (*TAP_Hdd_Exist)(const char* name);
// Creates a file, or a folder with attribute 0xE0. Returns the new file, 0 for a folder or failure.
extern TapFile* (*TAP_Hdd_Create)(const char* name, uint8_t attr);
// Opens a file for reading; 0 on failure.
extern TapFile* (*TAP_Hdd_Fopen)(const char* name);
// Length of an open file in bytes.
extern uint32_t (*TAP_Hdd_Flen)(TapFile* file);
// Reads up to blkcnt blocks of blksize bytes; returns the number of whole blocks read, 0 on failure.
extern uint32_t (*TAP_Hdd_Fread)(void* buf, uint32_t blksize, uint32_t blkcnt, TapFile* file);
// Writes blkcnt blocks of blksize bytes at the file's position, into a file made by
// TAP_Hdd_Create (one opened by TAP_Hdd_Fopen is for reading only); returns the number of
// whole blocks written, 0 on failure. The disk holds no file beyond a receiver's limit.
extern uint32_t (*TAP_Hdd_Fwrite)(const void* buf, uint32_t blksize, uint32_t blkcnt, TapFile* file);
extern void (*TAP_Hdd_Fclose)(TapFile* file);
// Removes a file, or an empty folder, from the current folder. Returns 0 on success.
extern uint32_t (*TAP_Hdd_Delete)(const char* name);

// Sound. Opens a RIFF PCM file from the current folder: a non-zero handle, or 0.
extern uint32_t (*TAP_Wav_PlayerOpen)(const char* name);
// Starts playing an opened sound. Returns 0 on success.
extern int32_t (*TAP_Wav_PlayerStart)(uint32_t handle, int32_t flag);

// Memory.
extern void* (*TAP_MemAlloc)(uint32_t size);      // 0 when no block can be had
extern int32_t (*TAP_MemFree)(const void* block);  // 0 on success
extern void (*TAP_MemCpy)(void* dst, const void* src, uint32_t count);

// Text output. TAP_SPrint formats into a buffer the caller sizes; TAP_Print prints a line.
extern void (*TAP_SPrint)(char* buffer, const char* format, ...);
extern void (*TAP_Print)(const char* format, ...);

// Dates as modified Julian day numbers (day 0 is 17 Nov 1858).
extern uint16_t (*TAP_MakeMjd)(uint16_t year, uint8_t month, uint8_t day);
extern int32_t (*TAP_ExtractMjd)(uint16_t mjd, uint16_t* year, uint8_t* month, uint8_t* day,
                                 uint8_t* weekDay);

// Identity.
extern uint32_t (*TAP_GetSystemId)(void);  // the receiver model's id in the low 16 bits
extern uint32_t (*TAP_GetVersion)(void);   // the interface version in the low 16 bits

// Ends the plug-in once the entry point that called it returns.
extern void (*TAP_Exit)(void);

#ifdef __cplusplus
}  // extern "C"
#endif
