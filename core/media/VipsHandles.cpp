#include "media/VipsHandles.h"

#include <algorithm>
#include <mutex>

namespace stowlet {
namespace {

constexpr int kMaxThreads = 4;

}  // namespace

bool startVips() {
  static std::once_flag once;
  static bool started = false;
  std::call_once(once, [] {
    if (VIPS_INIT("stowlet") != 0) return;
    // Originals come from the web: loaders libvips does not vouch for (SVG,
    // PDF, ImageMagick, ...) must never see them.
    vips_block_untrusted_set(TRUE);
    // Results must follow the file on disk, not an earlier load of the same
    // name, and nothing should outlive one thumbnail.
    vips_cache_set_max(0);
    // Each worker thread holds its own buffers of a pipeline, which for a
    // wide picture decoded at full size are many full rows; a thumbnail
    // gains little from more than a few.
    vips_concurrency_set(std::min(vips_concurrency_get(), kMaxThreads));
    // The core prints nothing; a damaged original is reported in its
    // attachment, not as a warning on standard error.
    g_log_set_handler(
        "VIPS", static_cast<GLogLevelFlags>(G_LOG_LEVEL_WARNING | G_LOG_LEVEL_MESSAGE),
        [](const gchar*, GLogLevelFlags, const gchar*, gpointer) {}, nullptr);
    started = true;
  });
  return started;
}

const char* trustedLoader(VipsSource* source) {
  const char* name = vips_foreign_find_load_source(source);
  const VipsObjectClass* type = name ? vips_class_find("VipsOperation", name) : nullptr;
  if (!type) return nullptr;
  const auto* operation = reinterpret_cast<const VipsOperationClass*>(type);
  if (operation->flags & (VIPS_OPERATION_UNTRUSTED | VIPS_OPERATION_BLOCKED)) return nullptr;
  return type->nickname;
}

}  // namespace stowlet
