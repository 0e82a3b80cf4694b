/*
 * Takes one plug-in through its life: load maps it and lets it register, runMain starts it, tick
 * and key feed its event handler, and unload gives back what it held. Calls into the plug-in can
 * nest, and depth_ counts them; it is unloaded only when the outermost one has returned. An exit
 * asked for meanwhile waits in exitRequested until then, after the start or key has been reported.
 * The picture is composed on demand from the channel's video and the screen's regions.
 */
#include "emulator/core/receiver.h"

#include "emulator/loader/c_library.h"

namespace emu {

Receiver::Receiver(Settings settings) : services_(std::move(settings)) {}

Receiver::~Receiver() {
  // Unloading emits an Exited event, so the sink is taken away first.
  services_.setSink(nullptr);
  if (running()) unload();
  // Needed even after unload, which does nothing here if no plug-in is running; a second pass over
  // an empty list is harmless.
  closeTerminals();
}

Status Receiver::load(const std::filesystem::path& plugin) {
  if (running()) return Error{"a plug-in is already running"};
  Expected<PluginFile> file = readPluginFile(plugin);
  if (!file) return Error{plugin.filename().string() + ": " + file.error()};
  if (settings().traceCalls && !trace_) trace_.emplace(services_);  // the constructors' calls too
  if (watch_) watch_->entering(EntryPoint::Loading, 0);
  Expected<PluginModule> module = PluginModule::load(file->bytes, plugin);
  // Told before the result is looked at, so a failed load also ends the Loading entry.
  if (watch_) watch_->left();
  if (!module) return Error{module.error()};
  using Init = int32_t (*)(TapEntryPoints*);
  auto init = reinterpret_cast<Init>(module->symbol("__TAP_Init_"));
  if (!init) return Error{plugin.filename().string() + ": no entry point __TAP_Init_"};

  // Waits until the entry point is found, so a refused file does not wipe the services, but comes
  // before Init, so that what the plug-in registers is kept.
  services_.reset();
  module_ = std::move(*module);
  if (watch_) watch_->mapped(module_.mapping());
  identity_ = std::move(file->identity);
  pluginName_ = plugin.filename().string();
  exited_ = false;
  entry_ = {};
  enter(EntryPoint::Init);
  init(&entry_);
  leave();
  // Must come before the test of entry_: unload empties that, and an early exit would look like a
  // missing registration. It counts as a successful load.
  if (!running()) return {};  // it left during registration
  if (!entry_.main || !entry_.eventHandler) {
    unload();
    return Error{pluginName_ + ": __TAP_Init_ registered no start function or event handler"};
  }
  services_.firmware.setEventHandler(entry_.eventHandler);
  return {};
}

// If the plug-in left during registration, load succeeds but runMain then reports that there is no
// plug-in to start.
Expected<int32_t> Receiver::start(const std::filesystem::path& plugin) {
  if (Status loaded = load(plugin); !loaded) return Error{loaded.error()};
  return runMain();
}

Expected<int32_t> Receiver::runMain() {
  if (!running() || !entry_.main) return Error{"no plug-in to start"};
  enter(EntryPoint::Main);
  const int32_t result = entry_.main();
  // A TAP_Exit inside TAP_Main ends the plug-in after its start is reported, so front ends
  // hear the start before the end, as the plug-in did them.
  const bool returned = leaveCode();
  services_.emit(event::Started{result});
  if (returned) endIfAsked();
  return result;
}

// The result is the handler's, or param unchanged when no plug-in or no handler is there, so an
// unhandled key comes back as itself. `returned` tells the caller that the outermost call has
// ended; ending the plug-in is left to the caller, which may have an event to emit first.
uint32_t Receiver::deliver(uint32_t event, uint32_t param, EntryPoint entry, bool& returned) {
  returned = false;
  if (!running()) return param;
  enter(entry, param);
  TapEventHandler handler = services_.firmware.currentHandler();
  uint32_t result = param;
  if (handler) {
    result = handler(event, param, 0);
  } else {
    services_.complain("no event handler in task " + std::to_string(_curTapTask) + "'s slot");
  }
  returned = leaveCode();
  return result;
}

// True only for the outermost call. If a handler's call leads to another event, depth_ is 2: the
// inner return makes it 1 and gives false, the outer makes it 0, tells the watch and gives true.
bool Receiver::leaveCode() {
  if (--depth_ != 0) return false;
  if (watch_) watch_->left();
  return true;
}

void Receiver::endIfAsked() {
  if (services_.exitRequested && running()) unload();
}

void Receiver::tick() {
  if (services_.clock.isVirtual()) services_.clock.advance(1);
  // running() is asked on each round because an idle event may end the plug-in: with 3 per tick
  // and an exit in the first, the other two are not sent.
  for (uint32_t i = 0; i < settings().idleEventsPerTick && running(); ++i) idle();
}

uint32_t Receiver::idle() {
  bool returned = false;
  const uint32_t result = deliver(EVT_IDLE, 0, EntryPoint::IdleEvent, returned);
  if (returned) endIfAsked();
  return result;
}

uint32_t Receiver::key(uint32_t code) {
  // A TAP_Exit in the handler ends the plug-in after the key is reported: the key came first.
  bool returned = false;
  const uint32_t result = deliver(EVT_KEY, code, EntryPoint::KeyEvent, returned);
  services_.emit(event::Key{KeyCode(code), KeyCode(result)});
  if (returned) endIfAsked();
  return result;
}

void Receiver::unload() {
  if (depth_ > 0) {  // called from inside the plug-in's code: end it once that returns
    services_.exitRequested = true;
    return;
  }
  // The module is closed before the screen, files, sounds and memory it uses are cleared.
  module_.close();
  entry_ = {};
  services_.screen.clear();  // the regions go with it: the television shows the live picture
  services_.images.clear();
  services_.firmware.reset(settings().taskIndex);
  services_.firmware.setFolder(services_.disk.current());
  services_.files.closeAll();
  services_.sounds.clear();
  closeTerminals();
  Memory& memory = services_.memory;
  // Counted before releaseAll, which would leave nothing to count: blocks of 100 and 28 bytes
  // never freed are reported as 2 blocks, 128 bytes.
  const event::Exited end{uint32_t(memory.liveBlocks()), uint64_t(memory.liveBytes())};
  memory.releaseAll();
  // Cleared so that the request does not end the next plug-in too. The event goes out last, when
  // the receiver already counts as exited.
  services_.exitRequested = false;
  exited_ = true;
  services_.emit(end);
}

void Receiver::closeTerminals() {
  Terminals& terminals = services_.terminals;
  // Closes every descriptor first and detaches in a second loop, since detaching changes the list
  // being walked here.
  for (const auto& [fd, pts] : terminals.open()) real::close(fd);
  while (!terminals.open().empty()) terminals.detach(terminals.open().begin()->first);
}

// Composes again only when there is no frame yet or one of the two counters has moved; otherwise
// the last frame is returned. The reference is to frame_, which a later call may overwrite.
const Image& Receiver::frame() {
  const Image& video = services_.channels.picture();
  const uint64_t publication = services_.screen.publications(), picture = services_.channels.picturesMade();
  if (frame_.pixels.empty() || publication != framePublication_ || picture != framePicture_) {
    services_.screen.composePublished(video, frame_);
    framePublication_ = publication;
    framePicture_ = picture;
  }
  return frame_;
}

// Composes afresh on each call and leaves the cached frame_ alone.
Image Receiver::composeScreen() { return services_.screen.compose(services_.channels.picture()); }

// A point outside the video picture gives 0.
uint32_t Receiver::composedPixel(int x, int y) {
  const Image& video = services_.channels.picture();
  return video.contains(x, y) ? services_.screen.composePixel(video, x, y) : 0;
}

}  // namespace emu
