// Owners for libvips objects and the one-time libvips start-up shared by the
// media code. Every function here may be called from any thread.
#pragma once

#include <vips/vips.h>

#include <memory>

#include "support/GLibHandles.h"

namespace stowlet {

using VipsImagePtr = std::unique_ptr<VipsImage, GObjectUnref>;
using VipsSourcePtr = std::unique_ptr<VipsSource, GObjectUnref>;

// Starts libvips once per process with the loaders libvips marks untrusted
// blocked and the operation cache off. False when libvips cannot start.
bool startVips();

// The nickname ("pngload_source") of the loader libvips picks for `source`
// when libvips trusts it with untrusted input and it is not blocked; null
// for any other.
const char* trustedLoader(VipsSource* source);

}  // namespace stowlet
