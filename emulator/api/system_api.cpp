// Time, channels, memory, text output, dates, identity and the plug-in's exit.
#include <algorithm>
#include <cstdarg>
#include <cstring>

#include "emulator/api/current_services.h"
#include "emulator/api/format_calls.h"
#include "emulator/services/dates.h"

namespace emu::api {

// The null test sits here rather than in sprint because the call layer comes straight to this
// function. The receiver is looked up only to complain, so ordinary formatting works without one.
void vsprint(char* buffer, const char* format, va_list args) {
  if (!buffer || !format) {
    current().complain("TAP_SPrint: null buffer or format");
    return;
  }
  std::vsprintf(buffer, format, args);
}

constexpr size_t kMaxPrintBytes = 64u << 10;

// Formats twice: once to measure, once to write into a string of the right size. With a 70000-byte
// line, 65536 bytes are kept, a complaint is made and then the cut text is emitted. A formatting
// error gives a negative length and so an empty print.
void vprint(const char* format, va_list args) {
  Services& rx = current();
  if (!format) return;
  va_list again;
  // The measuring pass uses up args, so the second pass needs its own copy, taken before the
  // first.
  va_copy(again, args);
  const int length = std::vsnprintf(nullptr, 0, format, args);
  // A line is a line: what goes past the receiver's bound is cut, and said so.
  const size_t kept = std::min(size_t(length > 0 ? length : 0), kMaxPrintBytes);
  std::string text(kept, '\0');
  // The size counts the terminator, hence kept + 1; it lands on the string's own closing null, not
  // on a character of the text.
  if (length > 0) std::vsnprintf(text.data(), kept + 1, format, again);
  va_end(again);
  if (size_t(length > 0 ? length : 0) > kept) {
    rx.complain("TAP_Print: a line of " + std::to_string(length) + " bytes, cut to " + std::to_string(kept));
  }
  rx.emit(event::Print{std::move(text)});
}

namespace {

uint32_t getTick() {
  Services& rx = current();
  return rx.clock.now();
}

void sleepTicks(uint32_t ticks) {
  Services& rx = current();
  rx.clock.sleep(ticks);
}

// Both addresses are checked before either is written, so a refused call leaves the plug-in's
// variables as they were.
int32_t channelGetCurrent(int32_t* svcType, int32_t* svcNum) {
  Services& rx = current();
  if (!svcType || !svcNum) {
    rx.complain("TAP_Channel_GetCurrent: null address");
    return -1;
  }
  *svcType = rx.channels.svcType();
  *svcNum = rx.channels.svcNum();
  return 0;
}

int32_t channelStop(int32_t mainSub) {
  Services& rx = current();
  return rx.channels.stop(mainSub) ? 0 : -1;
}

int32_t channelStart(int32_t mainSub, int32_t svcType, int32_t svcNum) {
  Services& rx = current();
  return rx.channels.start(mainSub, svcType, svcNum) ? 0 : -1;
}

// Asks whether the size fits before allocating, so a full heap gives a complaint and null.
void* memAlloc(uint32_t size) {
  Services& rx = current();
  if (!rx.memory.fits(size)) {
    rx.complain("TAP_MemAlloc: " + heapFull(rx.memory, size));
    return nullptr;
  }
  return rx.allocate("TAP_MemAlloc", size);
}

// Freeing null succeeds quietly. A block the heap does not know, such as one already released,
// gives a complaint and -1.
int32_t memFree(const void* block) {
  Services& rx = current();
  if (!block) return 0;
  if (!rx.memory.release(block)) {
    rx.complain("TAP_MemFree: not a block of TAP_MemAlloc (freed twice?)");
    return -1;
  }
  return 0;
}

// A count of 0 returns before the null test, so an empty copy with null addresses is no complaint.
void memCpy(void* dst, const void* src, uint32_t count) {
  Services& rx = current();
  if (count == 0) return;
  if (!dst || !src) {
    rx.complain("TAP_MemCpy: null address");
    return;
  }
  // Either end inside a heap block holds from there to the block's end, and no more.
  for (const void* end : {static_cast<const void*>(dst), src}) {
    // Both ends are tested before a byte moves: copying 20 bytes to a place with 16 left copies
    // nothing. An address outside the heap has no known extent and is not limited here.
    if (std::optional<size_t> room = rx.memory.extentFrom(end); room && count > *room) {
      rx.complain("TAP_MemCpy: " + std::to_string(count) + " bytes do not fit the " + std::to_string(*room) +
                  " bytes left in the heap block");
      return;
    }
  }
  // memmove, since source and destination may overlap within one block.
  std::memmove(dst, src, count);
}

// Only wraps the arguments in a va_list; the work is in vsprint, which the call layer can call as
// well.
void sprint(char* buffer, const char* format, ...) {
  va_list args;
  va_start(args, format);
  vsprint(buffer, format, args);
  va_end(args);
}

void print(const char* format, ...) {
  va_list args;
  va_start(args, format);
  vprint(format, args);
  va_end(args);
}

uint16_t makeMjd(uint16_t year, uint8_t month, uint8_t day) {
  Services& rx = current();
  // The emu:: is needed: without it the name would find this function itself and recurse.
  std::optional<int64_t> mjd = emu::makeMjd(year, month, day);
  // The result must fit 16 bits, 0 to 65535. A date outside that, or no date at all, gives a
  // complaint and 0.
  if (!mjd || *mjd < 0 || *mjd > 0xFFFF) {
    rx.complain("TAP_MakeMjd: " + std::to_string(year) + "-" + std::to_string(month) + "-" +
                std::to_string(day) + " has no 16-bit day number");
    return 0;
  }
  return uint16_t(*mjd);
}

// Each output is optional: a null address is skipped. The result is 0 in every case.
int32_t extractMjd(uint16_t mjd, uint16_t* year, uint8_t* month, uint8_t* day, uint8_t* weekDay) {
  Date date = emu::extractMjd(mjd);
  if (year) *year = uint16_t(date.year);
  if (month) *month = uint8_t(date.month);
  if (day) *day = uint8_t(date.day);
  if (weekDay) *weekDay = uint8_t(date.weekDay);
  return 0;
}

uint32_t getSystemId() {
  Services& rx = current();
  return rx.settings.systemId;
}

uint32_t getVersion() {
  Services& rx = current();
  return rx.settings.version;
}

// Only sets a flag and returns to the plug-in, which runs on until its outermost call ends; the
// receiver unloads it then, as its code must not be unmapped while it is running.
void tapExit() {
  Services& rx = current();
  rx.exitRequested = true;
}

}  // namespace
}  // namespace emu::api

extern "C" {
// As with the disk calls, the layer swaps these pointers. TAP_SPrint and TAP_Print must keep their
// exact variadic types, by which the layer picks its special forms for them.
uint32_t (*TAP_GetTick)(void) = emu::api::getTick;
void (*TAP_Sleep)(uint32_t) = emu::api::sleepTicks;
int32_t (*TAP_Channel_GetCurrent)(int32_t*, int32_t*) = emu::api::channelGetCurrent;
int32_t (*TAP_Channel_Stop)(int32_t) = emu::api::channelStop;
int32_t (*TAP_Channel_Start)(int32_t, int32_t, int32_t) = emu::api::channelStart;
void* (*TAP_MemAlloc)(uint32_t) = emu::api::memAlloc;
int32_t (*TAP_MemFree)(const void*) = emu::api::memFree;
void (*TAP_MemCpy)(void*, const void*, uint32_t) = emu::api::memCpy;
void (*TAP_SPrint)(char*, const char*, ...) = emu::api::sprint;
void (*TAP_Print)(const char*, ...) = emu::api::print;
uint16_t (*TAP_MakeMjd)(uint16_t, uint8_t, uint8_t) = emu::api::makeMjd;
int32_t (*TAP_ExtractMjd)(uint16_t, uint16_t*, uint8_t*, uint8_t*, uint8_t*) = emu::api::extractMjd;
uint32_t (*TAP_GetSystemId)(void) = emu::api::getSystemId;
uint32_t (*TAP_GetVersion)(void) = emu::api::getVersion;
void (*TAP_Exit)(void) = emu::api::tapExit;
}
