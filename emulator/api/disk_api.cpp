// TAP_Hdd_* and TAP_Wav_*: folders, files and sounds on the receiver's disk.
#include "emulator/api/current_services.h"

namespace emu::api {
namespace {

// Compared whole in hddCreate: this exact value asks for a folder, any other value makes a file
// and is not used further.
constexpr uint8_t kFolderAttribute = 0xE0;

// Shared by hddCreate and hddFopen. Room in the table of open files is checked first, so a full
// table is refused before the disk is touched. The descriptor then moves into the table, which
// owns it from there on; the last argument is true only for a file opened with Create.
Expected<TapFile*> openOnDisk(Services& rx, const char* name, Disk::Access access) {
  if (Status room = rx.files.room(); !room) return Error{room.error()};
  Expected<DiskFile> file = rx.disk.openFile(name, access);
  if (!file) return Error{file.error()};
  return rx.files.add(std::move(file->fd), access == Disk::Access::Create);
}

// A null path counts as a failed change. The setting picks which result means success: with
// changeDirSuccessIsZero false, success gives 1 and failure 0; with it true, success gives 0 and
// failure 1.
uint32_t hddChangeDir(const char* path) {
  Services& rx = current();
  bool changed = path && rx.disk.changeDir(path);
  return changed != rx.settings.changeDirSuccessIsZero ? 1 : 0;
}

uint32_t hddExist(const char* name) {
  Services& rx = current();
  return name && rx.disk.exists(name) ? 1 : 0;
}

// Returns null for a folder whether or not it was made, so the plug-in cannot tell from the
// result; only a failure is complained about.
TapFile* hddCreate(const char* name, uint8_t attr) {
  Services& rx = current();
  if (!name) return nullptr;
  if (attr == kFolderAttribute) {
    if (!rx.disk.makeFolder(name)) rx.complain(std::string("TAP_Hdd_Create: cannot make folder ") + name);
    return nullptr;
  }
  Expected<TapFile*> file = openOnDisk(rx, name, Disk::Access::Create);
  if (!file) {
    rx.complain(std::string("TAP_Hdd_Create: cannot create ") + name + ": " + file.error());
    return nullptr;
  }
  return *file;
}

TapFile* hddFopen(const char* name) {
  Services& rx = current();
  if (!name) return nullptr;
  Expected<TapFile*> file = openOnDisk(rx, name, Disk::Access::Read);
  if (!file) {
    // Looking for a file that is not there is ordinary; a file that is there and refused is not.
    if (rx.disk.exists(name)) rx.complain(std::string("TAP_Hdd_Fopen: cannot open ") + name + ": " + file.error());
    return nullptr;
  }
  return *file;
}

// An empty file and a pointer that is not an open file both give 0; the complaint is what tells
// them apart.
uint32_t hddFlen(TapFile* file) {
  Services& rx = current();
  std::optional<uint32_t> length = rx.files.length(file);
  if (!length) rx.complain("TAP_Hdd_Flen: not an open file");
  return length.value_or(0);
}

// Refuses a read as a whole rather than shortening it: on a bad file or too small a buffer nothing
// is read and the result is 0.
uint32_t hddFread(void* buffer, uint32_t blockSize, uint32_t blockCount, TapFile* file) {
  Services& rx = current();
  if (!rx.files.isOpen(file)) {
    rx.complain("TAP_Hdd_Fread: not an open file");
    return 0;
  }
  // A buffer inside a heap block holds from there to the block's end, and no more.
  const std::optional<size_t> room = buffer ? rx.memory.extentFrom(buffer) : std::nullopt;
  // One factor is widened first, as a 32-bit product could wrap: 65536 blocks of 65536 bytes would
  // come to 0 and pass. With 1000 bytes left in the block, 4 blocks of 512 make 2048 and are
  // refused. A buffer outside the heap has no room value and skips this test.
  if (room && uint64_t(blockSize) * blockCount > *room) {
    rx.complain("TAP_Hdd_Fread: " + std::to_string(uint64_t(blockSize) * blockCount) + " bytes do not fit the " +
                std::to_string(*room) + " bytes left in the heap block");
    return 0;
  }
  return rx.files.read(buffer, blockSize, blockCount, file);
}

// Unlike hddFread it has no isOpen test of its own: a refusal by the file table comes back as the
// error of files.write and is complained about below. Each refusal gives 0.
uint32_t hddFwrite(const void* buffer, uint32_t blockSize, uint32_t blockCount, TapFile* file) {
  Services& rx = current();
  // As for a read: a buffer inside a heap block holds from there to the block's end.
  const std::optional<size_t> room = buffer ? rx.memory.extentFrom(buffer) : std::nullopt;
  if (room && uint64_t(blockSize) * blockCount > *room) {
    rx.complain("TAP_Hdd_Fwrite: " + std::to_string(uint64_t(blockSize) * blockCount) + " bytes do not fit the " +
                std::to_string(*room) + " bytes left in the heap block");
    return 0;
  }
  Expected<uint32_t> written = rx.files.write(buffer, blockSize, blockCount, file);
  if (!written) rx.complain("TAP_Hdd_Fwrite: " + written.error());
  return written ? *written : 0;
}

// The result is 0 for success and 1 for failure, the reverse of hddExist. A null name fails
// without a complaint.
uint32_t hddDelete(const char* name) {
  Services& rx = current();
  if (!name) return 1;
  Status removed = rx.disk.remove(name);
  // Removing what is not there is ordinary; anything else refused is worth a word.
  if (!removed && rx.disk.exists(name)) rx.complain(std::string("TAP_Hdd_Delete: cannot remove ") + name + ": " + removed.error());
  return removed ? 0 : 1;
}

void hddFclose(TapFile* file) {
  Services& rx = current();
  if (!rx.files.close(file)) rx.complain("TAP_Hdd_Fclose: not an open file");
}

// Opens a sound for a later wavStart. The handle 0 stands for failure, whichever step refused.
uint32_t wavOpen(const char* name) {
  Services& rx = current();
  std::optional<std::string> path = name ? rx.disk.normalise(name) : std::nullopt;
  if (!path) {
    rx.complain("TAP_Wav_PlayerOpen: no such file");
    return 0;
  }
  Expected<DiskFile> file = rx.disk.openFile(name, Disk::Access::Read);
  if (!file) {
    rx.complain(std::string("TAP_Wav_PlayerOpen: cannot open ") + name + ": " + file.error());
    return 0;
  }
  // The event is put together now, from the host file's name and the normalised path, and kept
  // with the sound; wavStart only has to fetch and emit it.
  event::Sound sound{file->host.filename().string(), *path};
  Expected<uint32_t> handle = rx.sounds.open(file->fd, std::move(sound));
  if (!handle) {
    rx.complain("TAP_Wav_PlayerOpen: " + handle.error());
    return 0;
  }
  return *handle;
}

// The second argument has no effect. An unknown handle gives -1 and emits nothing.
int32_t wavStart(uint32_t handle, int32_t /*flag*/) {
  Services& rx = current();
  std::optional<event::Sound> sound = rx.sounds.start(handle);
  if (!sound) {
    rx.complain("TAP_Wav_PlayerStart: no sound " + std::to_string(handle));
    return -1;
  }
  rx.emit(std::move(*sound));
  return 0;
}

}  // namespace
}  // namespace emu::api

extern "C" {
// These are writable objects, not functions: the call layer swaps its own function into each and
// later puts the old one back. A new one must also be listed in EMU_INTERFACE_FUNCTIONS, or calls
// to it go unrecorded and checkPluginFile refuses plug-ins that use it.
uint32_t (*TAP_Hdd_ChangeDir)(const char*) = emu::api::hddChangeDir;
uint32_t (*TAP_Hdd_Exist)(const char*) = emu::api::hddExist;
TapFile* (*TAP_Hdd_Create)(const char*, uint8_t) = emu::api::hddCreate;
TapFile* (*TAP_Hdd_Fopen)(const char*) = emu::api::hddFopen;
uint32_t (*TAP_Hdd_Flen)(TapFile*) = emu::api::hddFlen;
uint32_t (*TAP_Hdd_Fread)(void*, uint32_t, uint32_t, TapFile*) = emu::api::hddFread;
uint32_t (*TAP_Hdd_Fwrite)(const void*, uint32_t, uint32_t, TapFile*) = emu::api::hddFwrite;
void (*TAP_Hdd_Fclose)(TapFile*) = emu::api::hddFclose;
uint32_t (*TAP_Hdd_Delete)(const char*) = emu::api::hddDelete;
uint32_t (*TAP_Wav_PlayerOpen)(const char*) = emu::api::wavOpen;
int32_t (*TAP_Wav_PlayerStart)(uint32_t, int32_t) = emu::api::wavStart;
}
