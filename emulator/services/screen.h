// The on-screen display: regions of ARGB pixels over the live-video plane, composed in
// the order they were created.
//
// What a television shows is the regions as the last publish (TAP_Osd_Sync) left them.
// Publishing copies nothing: before a published pixel of a region first changes, the
// columns of its row that change are kept as they were, so the published frame can be
// composed whenever a front end asks.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <vector>

#include "emulator/types/image.h"
#include "emulator/types/picture.h"
#include "emulator/types/result.h"

namespace emu {

class Screen {
 public:
  static constexpr int kWidth = 720;
  static constexpr int kHeight = 576;
  static constexpr uint16_t kMaxRegions = 63;  // handles 1..63, the lowest free one first

  // The largest box TAP_Osd_SaveBox saves: boxes may reach past the region (that part
  // saves as 0), but not to gigabytes.
  static constexpr uint64_t kMaxSavedBytes = 64u << 20;

  struct Region {
    int x = 0, y = 0;
    Image pixels;
    uint64_t order = 0;
    int published = -1;  // its entry in the published frame; -1: made since
  };
  struct Box {
    uint32_t x, y, w, h;
  };

  Screen() = default;
  Screen(const Screen&) = delete;  // the published frame points into this screen's regions
  Screen& operator=(const Screen&) = delete;

  // Told of every region made (with its width) and removed (width 0).
  using RegionWatcher = std::function<void(uint16_t handle, uint16_t width)>;
  void watchRegions(RegionWatcher watcher) { watcher_ = std::move(watcher); }

  // A new, transparent region; its handle or why none was made.
  Expected<uint16_t> create(uint32_t x, uint32_t y, uint32_t w, uint32_t h);
  // How many regions may exist at once (1 to kMaxRegions; others are brought into range).
  void setRegionLimit(uint16_t limit);
  uint16_t regionLimit() const { return limit_; }
  Status remove(uint16_t handle);
  void clear();  // no regions, none published

  Status fill(uint16_t handle, Box box, uint32_t colour);
  // Blended: source-over; the picture's runs of opaque pixels are copied, of clear ones skipped.
  Status draw(uint16_t handle, int32_t x, int32_t y, const Picture& picture, bool blend);
  // Why a box of the region cannot be saved; success when it can.
  Status canSave(uint16_t handle, Box box) const;
  // The box's pixels row by row into `block` (w*h words); pixels outside the region are 0.
  Status save(uint16_t handle, Box box, uint32_t* block) const;
  // `blockBytes`, when known, must cover the box.
  Status restore(uint16_t handle, Box box, const uint32_t* block, std::optional<uint32_t> blockBytes = {});

  const Region* region(uint16_t handle) const;
  const std::map<uint16_t, Region>& regions() const { return regions_; }

  // The regions as they are now become the published frame.
  void publish();
  // Whether what the last publish left is kept apart from the live regions (it is unless
  // told otherwise). A receiver whose front end never reads a frame between syncs need
  // not keep it: its published frame is then the live regions.
  void keepPublished(bool keep);
  uint64_t publications() const { return publications_; }  // changes whenever the published frame does
  // The published frame: `video` with the regions over it as the last publish left them.
  void composePublished(const Image& video, Image& frame) const;

  // The whole display as it is now, published or not: `video` with every region over it.
  Image compose(const Image& video) const;
  void compose(const Image& video, Image& frame) const;
  uint32_t composePixel(const Image& video, int x, int y) const;  // one pixel of compose()

 private:
  // A region as the last publish left it: the columns of its rows changed since are kept
  // here, the rest are still those of the live region (or, once it is removed, of `gone`).
  // Entries and their buffers are reused from one publish to the next.
  struct Published {
    int x = 0, y = 0, width = 0, height = 0;
    const Region* live = nullptr;
    Image gone;
    std::vector<uint32_t> kept;  // row y at y * width; only its kept columns hold anything
    struct Columns {
      uint16_t begin = 0, end = 0;  // [begin, end); empty: nothing of the row kept
    };
    std::vector<Columns> keptColumns;  // per row
    const uint32_t* liveRow(int y) const;
  };

  Region* find(uint16_t handle);
  void keep(const Region& region, int64_t x0, int64_t y0, int64_t x1, int64_t y1);  // before that box changes
  void unpublish(Region& region);                              // before the region goes
  std::map<uint16_t, Region> regions_;
  uint64_t created_ = 0;
  uint16_t limit_ = kMaxRegions;
  std::vector<Published> published_;
  uint64_t publications_ = 0;
  bool keepPublished_ = true;
  RegionWatcher watcher_;
};

}  // namespace emu
