#include "emulator/core/receiver.h"

#include <stdexcept>

#include "emulator/loader/c_library.h"

namespace emu {

namespace {
Receiver* activeReceiver = nullptr;
}

Receiver* Receiver::active() { return activeReceiver; }

Receiver::Claim::Claim(Receiver* owner) {
  if (activeReceiver) {
    throw std::logic_error("a receiver already exists in this process; the interface serves only one");
  }
  activeReceiver = owner;
}

Receiver::Claim::~Claim() { activeReceiver = nullptr; }

Receiver::Receiver(Settings settings) : settings_(std::move(settings)) { resetServices(); }

Receiver::~Receiver() {
  listener_ = &quiet_;
  if (running()) unload();
  closeTerminals();
}

void Receiver::setListener(Listener* listener) { listener_ = listener ? listener : &quiet_; }

void Receiver::resetServices() {
  clock_.setVirtual(settings_.virtualClock);
  channels_.reset(settings_.svcType, settings_.svcNum);
  memory_.setFaults(settings_.allocationFaults);
  firmware_.reset(settings_.taskIndex);
  images_.clear();
  disk_.reset();
  folderChanged();
}

Status Receiver::load(const std::filesystem::path& plugin) {
  if (running()) return Error{"a plug-in is already running"};
  Expected<PluginFile> file = readPluginFile(plugin);
  if (!file) return Error{plugin.filename().string() + ": " + file.error()};
  Expected<PluginModule> module = PluginModule::load(file->bytes, plugin.filename().string());
  if (!module) return Error{module.error()};
  using Init = int32_t (*)(TapEntryPoints*);
  auto init = reinterpret_cast<Init>(module->symbol("__TAP_Init_"));
  if (!init) return Error{plugin.filename().string() + ": no entry point __TAP_Init_"};

  resetServices();
  module_ = std::move(*module);
  identity_ = std::move(file->identity);
  pluginName_ = plugin.filename().string();
  exited_ = exitRequested_ = false;
  entry_ = {};
  enter();
  init(&entry_);
  leave();
  if (!running()) return {};  // it left during registration
  if (!entry_.main || !entry_.eventHandler) {
    unload();
    return Error{pluginName_ + ": __TAP_Init_ registered no start function or event handler"};
  }
  firmware_.setEventHandler(entry_.eventHandler);
  return {};
}

Expected<int32_t> Receiver::start(const std::filesystem::path& plugin) {
  if (Status loaded = load(plugin); !loaded) return Error{loaded.error()};
  return runMain();
}

Expected<int32_t> Receiver::runMain() {
  if (!running() || !entry_.main) return Error{"no plug-in to start"};
  enter();
  int32_t result = entry_.main();
  leave();
  listener_->onStarted(result);
  return result;
}

uint32_t Receiver::deliver(uint32_t event, uint32_t param) {
  if (!running()) return param;
  enter();
  TapEventHandler handler = firmware_.currentHandler();
  uint32_t result = param;
  if (handler) {
    result = handler(event, param, 0);
  } else {
    complain("no event handler in task " + std::to_string(_curTapTask) + "'s slot");
  }
  leave();
  return result;
}

void Receiver::leave() {
  if (--depth_ == 0 && exitRequested_ && running()) unload();
}

void Receiver::tick() {
  if (clock_.isVirtual()) clock_.advance(1);
  for (uint32_t i = 0; i < settings_.idleEventsPerTick && running(); ++i) idle();
}

uint32_t Receiver::idle() { return deliver(EVT_IDLE, 0); }

uint32_t Receiver::key(uint32_t code) {
  uint32_t result = deliver(EVT_KEY, code);
  listener_->onKey(code, result);
  return result;
}

void Receiver::unload() {
  if (depth_ > 0) {  // called from inside the plug-in's code: end it once that returns
    exitRequested_ = true;
    return;
  }
  module_.close();
  entry_ = {};
  screen_.clear();
  images_.clear();
  firmware_.reset(settings_.taskIndex);
  folderChanged();
  files_.closeAll();
  sounds_.clear();
  closeTerminals();
  if (memory_.liveBlocks() != 0) {
    complain(pluginName_ + " ended with " + std::to_string(memory_.liveBlocks()) + " blocks (" +
             std::to_string(memory_.liveBytes()) + " bytes) still allocated");
  }
  memory_.releaseAll();
  exitRequested_ = false;
  exited_ = true;
  listener_->onExited();
}

void Receiver::closeTerminals() {
  for (const auto& [fd, pts] : terminals_.open()) real::close(fd);
  while (!terminals_.open().empty()) terminals_.detach(terminals_.open().begin()->first);
}

const Image& Receiver::frame() {
  screen_.compose(channels_.picture(), frame_);
  return frame_;
}

Image Receiver::composeScreen() { return screen_.compose(channels_.picture()); }

uint32_t Receiver::composedPixel(int x, int y) {
  const Image& video = channels_.picture();
  return video.contains(x, y) ? screen_.composePixel(video, x, y) : 0;
}

void Receiver::sync() {
  ++syncs_;
  listener_->onSync();
}

}  // namespace emu
