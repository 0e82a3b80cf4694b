// Every function the plug-in can call, once: the interface's function-pointer objects
// (receiver/tap.h) and the objects the interposed C-library functions call through
// (emulator/loader/interposed.h). A layer that treats every call alike, as the call log
// does, expands these lists instead of naming the calls one by one.
#pragma once

#define EMU_INTERFACE_FUNCTIONS(F)                                                            \
  F(TAP_Osd_Create) F(TAP_Osd_Delete) F(TAP_Osd_FillBox) F(TAP_Osd_PutGd) F(TAP_Osd_SaveBox) \
  F(TAP_Osd_RestoreBox) F(TAP_Osd_Sync) F(TAP_ExitNormal) F(TAP_EnterNormal)                 \
  F(TAP_GetTick) F(TAP_Sleep) F(TAP_Channel_GetCurrent) F(TAP_Channel_Stop)                  \
  F(TAP_Channel_Start) F(TAP_Hdd_ChangeDir) F(TAP_Hdd_Exist) F(TAP_Hdd_Create)               \
  F(TAP_Hdd_Fopen) F(TAP_Hdd_Flen) F(TAP_Hdd_Fread) F(TAP_Hdd_Fwrite) F(TAP_Hdd_Fclose) F(TAP_Hdd_Delete) F(TAP_Wav_PlayerOpen)  \
  F(TAP_Wav_PlayerStart) F(TAP_MemAlloc) F(TAP_MemFree) F(TAP_MemCpy) F(TAP_MakeMjd)         \
  F(TAP_ExtractMjd) F(TAP_GetSystemId) F(TAP_GetVersion) F(TAP_Exit) F(TAP_SPrint) F(TAP_Print)

// In namespace emu::interposed, named as the C library names them.
#define EMU_INTERPOSED_FUNCTIONS(F) F(dlopen) F(dlsym) F(dlerror) F(dlclose) F(open) F(write) F(close)
